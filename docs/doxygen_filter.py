#!/usr/bin/env python3
"""Doxygen's input filter for the public headers (docs/Doxyfile). Their comments are the
plain // comments of the whole tree; here they become documentation, line for line:

- the comment at the head of a header documents the file;
- a comment right above a declaration, at its indentation, documents it, and every
  one-line declaration of the paragraph it opens (up to a blank line or a comment);
- a comment after a one-line member or enumerator documents that member.
"""
import re
import sys

COMMENT = re.compile(r"^(\s*)//(?!/)")
TRAILING = re.compile(r"^(\s*[^\s/\"][^/\"]*?[;,])(\s+)//(?!/) ?(.*)$")
NOT_DECLARATIONS = ("}", "public:", "private:", "protected:", "#", "//")


def one_line_declaration(line, indent):
    return (line.startswith(indent) and line[len(indent):len(indent) + 1] not in (" ", "")
            and not line.strip().startswith(NOT_DECLARATIONS)
            and (line.rstrip().endswith(";") or ("{" in line and line.rstrip().endswith("}"))))


def convert(lines):
    out = []
    i = 0
    if lines and COMMENT.match(lines[0]):
        while i < len(lines) and COMMENT.match(lines[i]):
            out.append(re.sub(r"^//", "///", lines[i]))
            i += 1
        out[-1] += " @file"
    while i < len(lines):
        match = COMMENT.match(lines[i])
        if not match:
            out.append(TRAILING.sub(r"\1\2///< \3", lines[i]))
            i += 1
            continue
        indent = match.group(1)
        end = i
        while end < len(lines) and COMMENT.match(lines[end]):
            end += 1
        following = lines[end] if end < len(lines) else ""
        documents = (following.strip() != "" and following.startswith(indent)
                     and following[len(indent):len(indent) + 1] != " "
                     and not following.strip().startswith(NOT_DECLARATIONS))
        if not documents:
            out.extend(lines[i:end])
            i = end
            continue
        out.extend(re.sub(r"^(\s*)//", r"\1///", line) for line in lines[i:end])
        last = end
        while last + 1 < len(lines) and one_line_declaration(lines[last + 1], indent) \
                and one_line_declaration(lines[last], indent):
            last += 1
        if last > end:  # a paragraph of one-line declarations: one group, one comment
            out.append("/**@{*/ " + lines[end])
            out.extend(lines[end + 1:last])
            out.append(lines[last] + " /**@}*/")
        else:
            out.append(lines[end])
        i = last + 1
    return out


with open(sys.argv[1], encoding="utf-8") as header:
    sys.stdout.write("\n".join(convert(header.read().split("\n"))))
