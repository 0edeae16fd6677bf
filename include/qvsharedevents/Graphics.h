// Colours and fonts as stored forms spell them, and their Qt counterparts.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <cstdint>
#include <functional>
#include <string>

namespace forms {

// 0x00BBGGRR for plain colours; 0x80000000 | index for the system colours, which follow
// the palette of the running style.
using TColor = int32_t;

// The system colour of this index (a Win32 COLOR_ constant).
constexpr TColor SystemColor(int32_t index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index)); }

// The named colours. clNone is transparent; clDefault is no colour: the widget keeps
// its style's.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clInfoText = SystemColor(23);

// A system colour is read from `palette` (the application's when none is given).
QColor ColorToQColor(TColor color, const QPalette& palette);
QColor ColorToQColor(TColor color);

// Stored and given back; Qt chooses the characters' encoding itself.
using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset SYMBOL_CHARSET = 2;
constexpr TFontCharset OEM_CHARSET = 255;

// The bits of TFontStyles.
enum TFontStyle : uint32_t { fsBold = 1u << 0, fsItalic = 1u << 1, fsUnderline = 1u << 2, fsStrikeOut = 1u << 3 };
using TFontStyles = uint32_t;

// A form's font. Height < 0 is the pixel height of the characters, > 0 that of the
// character cell; Qt gets the absolute value as its pixel size. A family the system
// lacks ("MS Sans Serif") falls back to the system's sans-serif family.
class TFont {
public:
  // Every setter runs the change handler, even when the value stays the same.
  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  int32_t Height() const { return height_; }
  void SetHeight(int32_t value);
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles value);

  // The font Qt draws with, falling back to the system's family.
  QFont ToQFont() const;
  // Runs after every change, so that the widget showing the font can follow.
  void SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
  void Changed();

  TFontCharset charset_ = DEFAULT_CHARSET;
  TColor color_ = clWindowText;
  int32_t height_ = -11;
  std::string name_ = "MS Sans Serif";
  TFontStyles style_ = 0;
  std::function<void()> onChange_;
};

}  // namespace forms
