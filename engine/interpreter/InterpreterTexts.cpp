// Reports of the interpreter (see InterpreterTexts.h).
#include "interpreter/InterpreterTexts.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "text/MessageCatalogue.h"

namespace {

std::string OwnText(const char *japanese, const char *english, int number) {
    return FormatDataText(LanguageId == kLanguageJapanese ? japanese : english, {number});
}

}  // namespace

void ReportInterpreterError(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &services = GetDataServices();
    if (services.reportError) services.reportError(true, line1, line2, line3);
}

std::string SelfVariableReadWithoutEventText(int id) {
    return OwnText("マップEvのセルフ変数を読み込もうとしましたが、呼出元マップEvがありませんでした => %d",
                   "Tried to read a self variable of a map event, but no map event is calling => %d", id);
}

std::string NegativeIndentText(int indent) {
    return OwnText("イベントコマンドのインデントが負の値です、イベントを終了します => %d",
                   "An event command has a negative indent; the event ends => %d", indent);
}

std::string CallChainTooLongText(int limit) {
    return OwnText("【エラー】イベント呼び出しの連鎖が%d個を超えるため、以下のイベントは呼び出されませんでした。",
                   "[Error] The chain of called events would exceed %d events; the event below was not called.", limit);
}
