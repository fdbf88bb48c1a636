// Texts the media layer writes that carry its own name: log lines and the default window title.
// Games and tools read them as they are, so they are kept byte for byte, each defined once here.
#pragma once

// The window's title until the program sets one (ASCII).
constexpr char kDefaultWindowTitle[] = "DeDor";

// Log lines of the layer's start-up and end.
constexpr char16_t kLogLayerStartBegin[] = u"VUvizuvの初期化処理開始\n";
constexpr char16_t kLogLayerStartEnd[] = u"VUvizuvの初期化処理終了\n";
constexpr char16_t kLogLayerStartFailed[] = u"VUvizuvの初期化処理失敗\n";
constexpr char16_t kLogLayerNo24BitColor[] = u"VUvizuvは２４ビットカラーモードに対応していません\n";
constexpr char16_t kLogLayerColorModeUnsupported[] = u"VUvizuvが対応していない画面カラーモードが指定されました\n";
// The version line written when the window is created: the format and the version text.
constexpr char16_t kLogLayerVersionFormat[] = u"VUvizuv Ver%s";
constexpr char16_t kLayerVersionText[] = u"1.00a";
