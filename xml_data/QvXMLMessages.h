// Fixed message texts of the XML-backed objects.
#pragma once

namespace qv {

// Texts for errors raised or reported by the XML classes, declared inline so that each has one
// definition however many sources include them.
inline constexpr char SQvXMLFileIsCorrupt[] = "XML file is corrupt.";  // resource 65311
inline constexpr char SQvXMLDataNodeNotAssigned[] = "Node is not assigned in TQvXMLData.Create";
inline constexpr char SQvXMLDataSizeMismatch[] =
    "TQvXMLData.InitChildNodes: Size of 'tags' and 'defaults' arrays doesn't match";
inline constexpr char SQvXMLDataGetOwnerListNotSet[] = "TQvXMLData.GetAsString: OwnerList is not set";
inline constexpr char SQvXMLDataSetOwnerListNotSet[] = "TQvXMLData.SetAsString: OwnerList is not set";
// Raised before the list tag is looked up, so nothing has been added to a document at that point.
inline constexpr char SQvXMLListParentNotAssigned[] = "Parent node is not assigned in TQvXMLList.Create";
inline constexpr char SQvXMLListNodeNotAssigned[] = "Node is not assigned in TQvXMLList.Add";
inline constexpr char SQvXMLListChildNotAssigned[] = "Child node is not assigned in TQvXMLList.Add";
// TQvXMLList::Delete raises this when IndexOf gives -1; index 0 is the first item and is deleted
// normally.
inline constexpr char SQvXMLListDeleteNotFound[] = "Idx is <= 0 in TQvXMLList.Delete";
inline constexpr char SQvRangeError[] = "Range check error";

}  // namespace qv
