// Test support for the data loaders: an in-memory file system behind the data services that also
// records message boxes, error reports and exit requests instead of acting on them.
#pragma once

#include "data/DataServices.h"
#include "data/Database.h"
#include "data/DataText.h"
#include "text/MessageCatalogue.h"

#include <map>
#include <string>
#include <vector>

struct RecordedMessage {
    std::string text;
    std::string caption;
    int style;
};

struct RecordedReport {
    bool flushSaves;
    std::string line1, line2, line3;
};

class FakeDataHost {
public:
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<RecordedMessage> messages;
    std::vector<RecordedReport> reports;
    std::vector<int> exitCodes;
    int renameAttempts = 0;
    bool renameAlwaysFails = false;

    // Messages in Japanese (the catalogue's keys) for the scope of a test.
    FakeDataHost() : savedCodePage_(CodePageIndex.load()), savedLanguage_(LanguageId.load()), scope_(Make()) {
        LanguageId = kLanguageJapanese;
        ForgetShownDatabaseDamage();
    }
    ~FakeDataHost() {
        CodePageIndex = savedCodePage_;
        LanguageId = savedLanguage_;
    }

private:
    int savedCodePage_;
    int savedLanguage_;
    DataServices Make() {
        DataServices s;
        s.readFile = [this](const std::string &path, std::vector<uint8_t> &out) {
            auto it = files.find(path);
            if (it == files.end()) return false;
            out = it->second;
            return true;
        };
        s.renameFile = [this](const std::string &from, const std::string &to) {
            ++renameAttempts;
            if (renameAlwaysFails || files.count(to) || !files.count(from)) return false;
            files[to] = files[from];
            files.erase(from);
            return true;
        };
        s.messageBox = [this](const std::string &text, const std::string &caption, int style) {
            messages.push_back({text, caption, style});
            return 1;
        };
        s.reportError = [this](bool flush, const std::string &a, const std::string &b, const std::string &c) {
            reports.push_back({flush, a, b, c});
        };
        s.exitProcess = [this](int code) { exitCodes.push_back(code); };
        return s;
    }
    ScopedDataServices scope_;
};
