// Reports of the interpreter (see InterpreterTexts.h).
#include "interpreter/InterpreterTexts.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "text/MessageCatalogue.h"

namespace {

// Builds the interpreter's error texts and hands finished reports to the data services. Each text
// function gives this helper a Japanese and an English pattern with its numbers; the language is
// chosen at the call, and any LanguageId but the Japanese one gives English. The text functions
// only return a string: nothing is reported until a caller passes it to ReportInterpreterError.
std::string OwnText(const char *japanese, const char *english, std::initializer_list<DataFormatArg> numbers) {
    return FormatDataText(LanguageId == kLanguageJapanese ? japanese : english, numbers);
}

}  // namespace

void ReportInterpreterError(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &services = GetDataServices();
    // The reporter is optional: while none is set the three lines are dropped and the caller
    // carries on.
    if (services.reportError) services.reportError(true, line1, line2, line3);
}

std::string SelfVariableReadWithoutEventText(int id) {
    return OwnText("マップEvのセルフ変数を読み込もうとしましたが、呼出元マップEvがありませんでした => %d",
                   "Tried to read a self variable of a map event, but no map event is calling => %d", {id});
}

std::string NegativeIndentText(int indent) {
    return OwnText("イベントコマンドのインデントが負の値です、イベントを終了します => %d",
                   "An event command has a negative indent; the event ends => %d", {indent});
}

std::string DatabaseCellOutOfRangeText(int type, int data, int field) {
    // The ranges are written out in both patterns, so a change of the limits must be made in each.
    return OwnText("DB操作：タイプ・データ・内容番号がDBの範囲外です (タイプ0～99 データ0～9999 内容0～99) => タイプ%d データ%d 内容%d",
                   "DB operation: the type, data or field number is outside the database (type 0-99, data 0-9999, "
                   "field 0-99) => type %d data %d field %d",
                   {type, data, field});
}

std::string DatabaseRowCopyRefusedText(int type, int target, int source) {
    // The numbers fill the patterns by position, target before source: type 3, target 10000,
    // source 5 ends in "type 3 target 10000 source 5".
    return OwnText("DB操作：データのコピーができませんでした (タイプかコピー元データが存在しないか、コピー先が0～9999の範囲外です) => タイプ%d コピー先%d コピー元%d",
                   "DB operation: the data could not be copied (the type or the source data does not exist, or the "
                   "target is outside 0-9999) => type %d target %d source %d",
                   {type, target, source});
}

std::string CallChainTooLongText(int limit) {
    // The text speaks of the event below, so the caller has to name that event in a later line of
    // the report.
    return OwnText("【エラー】イベント呼び出しの連鎖が%d個を超えるため、以下のイベントは呼び出されませんでした。",
                   "[Error] The chain of called events would exceed %d events; the event below was not called.", {limit});
}

std::string MapSettingSlotTooLargeText(int slot, int limit) {
    return OwnText("[MapSetting Error] スロット番号が大きすぎます(%d、最大%d)。設定しませんでした。",
                   "[MapSetting Error] The slot number is too large (%d, at most %d); nothing was set.", {slot, limit});
}
