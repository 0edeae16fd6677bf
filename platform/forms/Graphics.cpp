/*
 * Turns stored colours and fonts into their Qt counterparts, and maps named colour and charset
 * constants to and from numbers. A colour number goes through ColorToQColor, which chooses between
 * two special values, a palette entry picked by SystemRole and a plain RGB triple. TFont keeps
 * plain fields, runs a callback when one is set and builds a QFont on request. The name tables
 * serve IdentIntegerOf when a property is read and IdentIntegerValue when it is written, so a
 * named constant comes back as a name.
 */
#include "qvsharedevents/Graphics.h"

#include <QApplication>
#include <QFontDatabase>
#include <cstdlib>

#include "platform/forms/IdentProperties.h"
#include "qvsharedevents/SysUtils.h"

namespace forms {

namespace {

// The palette entry that plays each system colour's part, by system colour index.
struct TSystemRole {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// Picks the nearest palette entry, so system colours follow the Qt theme. Several indices share an
// entry because QPalette has fewer roles: 2, 13, 27 and 29 all give Highlight.
TSystemRole SystemRole(int32_t index) {
  constexpr auto kActive = QPalette::Active;
  switch (index) {
    case 1:
    case 4:
    case 10:
    case 11:
    case 30: return {kActive, QPalette::Window};
    case 2:
    case 13:
    case 27:
    case 29: return {kActive, QPalette::Highlight};
    case 3:
    case 12:
    case 28: return {kActive, QPalette::Mid};
    case 5: return {kActive, QPalette::Base};
    case 6:
    case 21: return {kActive, QPalette::Shadow};
    case 7:
    case 8: return {kActive, QPalette::WindowText};
    case 9:
    case 14: return {kActive, QPalette::HighlightedText};
    case 16: return {kActive, QPalette::Dark};
    // Greyed text has no role of its own; it is the text role taken from the disabled group.
    case 17: return {QPalette::Disabled, QPalette::Text};
    case 18: return {kActive, QPalette::ButtonText};
    case 19: return {QPalette::Disabled, QPalette::WindowText};
    case 20: return {kActive, QPalette::Light};
    case 22: return {kActive, QPalette::Midlight};
    case 23: return {kActive, QPalette::ToolTipText};
    case 24: return {kActive, QPalette::ToolTipBase};
    case 26: return {kActive, QPalette::Link};
    // Index 25, which has no name in ColorIdents, and indices above 30 also end here, so an
    // unknown system index still yields a colour.
    default: return {kActive, QPalette::Button};  // 0 scroll bar, 15 button face
  }
}

}  // namespace

QColor ColorToQColor(TColor color, const QPalette& palette) {
  // The two special values must be tested first, or the code below would decode their bits as a
  // system index or an RGB triple. The results differ: transparent is a valid colour with zero
  // alpha, while the default is an invalid QColor that callers can detect with isValid().
  if (color == clNone) return QColor(Qt::transparent);
  if (color == clDefault) return QColor();
  auto bits = static_cast<uint32_t>(color);
  // The top bit marks a system colour, whose index is the low byte.
  if ((bits & 0x80000000u) != 0) {
    TSystemRole entry = SystemRole(static_cast<int32_t>(bits & 0xFFu));
    return palette.color(entry.group, entry.role);
  }
  // Red is in the lowest byte and blue in the third: 0xF0CAA6 (clSkyBlue) gives red 166, green
  // 202, blue 240. Bits 24 to 30 are ignored.
  return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                static_cast<int>((bits >> 16) & 0xFFu));
}

// Reads the application palette at the time of the call; a colour obtained earlier does not change
// with a later palette.
QColor ColorToQColor(TColor color) { return ColorToQColor(color, QApplication::palette()); }

// Like the other setters, stores first and then notifies, even when the value is the same as
// before, so the callback already sees the new state.
void TFont::SetCharset(TFontCharset value) {
  charset_ = value;
  Changed();
}

void TFont::SetColor(TColor value) {
  color_ = value;
  Changed();
}

void TFont::SetHeight(int32_t value) {
  height_ = value;
  Changed();
}

void TFont::SetName(const std::string& value) {
  name_ = value;
  Changed();
}

void TFont::SetStyle(TFontStyles value) {
  style_ = value;
  Changed();
}

void TFont::Changed() {
  if (onChange_) onChange_();
}

// Built anew on each call. Colour and charset are not carried over, so a caller that needs them
// must take them from the TFont.
QFont TFont::ToQFont() const {
  QFont font;
  // The second family is the fallback when the named one is not installed.
  font.setFamilies({QString::fromStdString(name_), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
  font.setStyleHint(QFont::SansSerif);
  // The sign of the height is dropped, so -11 and 11 both give 11 pixels. Zero keeps QFont's
  // default size, as Qt rejects a pixel size of 0.
  if (height_ != 0) font.setPixelSize(std::abs(height_));
  font.setBold((style_ & fsBold) != 0);
  font.setItalic((style_ & fsItalic) != 0);
  font.setUnderline((style_ & fsUnderline) != 0);
  font.setStrikeOut((style_ & fsStrikeOut) != 0);
  return font;
}

namespace detail {

// Built on first use and kept until the program ends; IdentIntegerProperty relies on that, since
// its lambdas hold the map by reference.
const TIdentMap& ColorIdents() {
  static const TIdentMap idents = {
      {clBlack, "clBlack"},
      {clMaroon, "clMaroon"},
      {clGreen, "clGreen"},
      {clOlive, "clOlive"},
      {clNavy, "clNavy"},
      {clPurple, "clPurple"},
      {clTeal, "clTeal"},
      {clGray, "clGray"},
      {clSilver, "clSilver"},
      {clRed, "clRed"},
      {clLime, "clLime"},
      {clYellow, "clYellow"},
      {clBlue, "clBlue"},
      {clFuchsia, "clFuchsia"},
      {clAqua, "clAqua"},
      {clWhite, "clWhite"},
      {0xC0DCC0, "clMoneyGreen"},
      {0xF0CAA6, "clSkyBlue"},
      {0xF0FBFF, "clCream"},
      {0xA4A0A0, "clMedGray"},
      {clNone, "clNone"},
      {clDefault, "clDefault"},
      {SystemColor(0), "clScrollBar"},
      {SystemColor(1), "clBackground"},
      {SystemColor(2), "clActiveCaption"},
      {SystemColor(3), "clInactiveCaption"},
      {SystemColor(4), "clMenu"},
      {SystemColor(5), "clWindow"},
      {SystemColor(6), "clWindowFrame"},
      {SystemColor(7), "clMenuText"},
      {SystemColor(8), "clWindowText"},
      {SystemColor(9), "clCaptionText"},
      {SystemColor(10), "clActiveBorder"},
      {SystemColor(11), "clInactiveBorder"},
      {SystemColor(12), "clAppWorkSpace"},
      {SystemColor(13), "clHighlight"},
      {SystemColor(14), "clHighlightText"},
      {SystemColor(15), "clBtnFace"},
      {SystemColor(16), "clBtnShadow"},
      {SystemColor(17), "clGrayText"},
      {SystemColor(18), "clBtnText"},
      {SystemColor(19), "clInactiveCaptionText"},
      {SystemColor(20), "clBtnHighlight"},
      {SystemColor(21), "cl3DDkShadow"},
      {SystemColor(22), "cl3DLight"},
      {SystemColor(23), "clInfoText"},
      {SystemColor(24), "clInfoBk"},
      {SystemColor(26), "clHotLight"},
      {SystemColor(27), "clGradientActiveCaption"},
      {SystemColor(28), "clGradientInactiveCaption"},
      {SystemColor(29), "clMenuHighlight"},
      {SystemColor(30), "clMenuBar"},
  };
  return idents;
}

const TIdentMap& CharsetIdents() {
  static const TIdentMap idents = {
      {ANSI_CHARSET, "ANSI_CHARSET"},
      {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
      {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
      {77, "MAC_CHARSET"},
      {128, "SHIFTJIS_CHARSET"},
      {129, "HANGEUL_CHARSET"},
      {130, "JOHAB_CHARSET"},
      {134, "GB2312_CHARSET"},
      {136, "CHINESEBIG5_CHARSET"},
      {161, "GREEK_CHARSET"},
      {162, "TURKISH_CHARSET"},
      {163, "VIETNAMESE_CHARSET"},
      {177, "HEBREW_CHARSET"},
      {178, "ARABIC_CHARSET"},
      {186, "BALTIC_CHARSET"},
      {204, "RUSSIAN_CHARSET"},
      {222, "THAI_CHARSET"},
      {238, "EASTEUROPE_CHARSET"},
      {OEM_CHARSET, "OEM_CHARSET"},
  };
  return idents;
}

// A matched name returns its value without the min and max check, so a map may hold only values
// that fit the property's type. An unknown name raises here and is never tried as a number.
int64_t IdentIntegerOf(const vcl::TFormValue& value, const TIdentMap& idents, int64_t min, int64_t max) {
  if (value.kind == vcl::TFormValue::TKind::Identifier) {
    for (const auto& ident : idents)
      if (rtl::SameText(ident.name, value.text)) return ident.value;
    throw vcl::EPropertyError(rtl::Format("invalid value %s", value.text));
  }
  return vcl::detail::CheckedInteger(value, min, max);
}

// The first entry with the value wins, so order would matter if two names shared one. 204 with the
// charset map gives RUSSIAN_CHARSET; 0x123456 with the colour map has no name and stays an
// integer.
vcl::TFormValue IdentIntegerValue(int64_t value, const TIdentMap& idents) {
  for (const auto& ident : idents)
    if (ident.value == value) return vcl::TFormValue::Identifier(std::string(ident.name));
  return vcl::TFormValue::Integer(value);
}

}  // namespace detail

}  // namespace forms
