// Test support for the engine's helpers: the program's services with message boxes and error
// reports recorded instead of shown (files stay real), and the catalogue language for a scope.
#pragma once

#include "data/DataServices.h"
#include "text/MessageCatalogue.h"

#include <string>
#include <vector>

class RecordingServices {
public:
    std::vector<std::string> boxes;    // "caption|text"
    std::vector<std::string> reports;  // "line1|line2|line3", flush flag set
    RecordingServices() : scope_(Make()) {}

private:
    DataServices Make() {
        DataServices s = MakeDefaultDataServices();
        s.messageBox = [this](const std::string &text, const std::string &caption, int) {
            boxes.push_back(caption + "|" + text);
            return 1;
        };
        s.reportError = [this](bool flush, const std::string &a, const std::string &b, const std::string &c) {
            reports.push_back(std::string(flush ? "" : "(no flush)") + a + "|" + b + "|" + c);
        };
        return s;
    }
    ScopedDataServices scope_;
};

class ScopedLanguage {
public:
    explicit ScopedLanguage(int id) : saved_(LanguageId.load()) { LanguageId = id; }
    ~ScopedLanguage() { LanguageId = saved_; }
    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;

private:
    int saved_;
};
