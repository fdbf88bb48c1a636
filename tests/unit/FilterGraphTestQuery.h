// One table of QueryInterface answers for the filter graph's tests, asked through every way in to
// an object (its interfaces, its inner unknown).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "MdFilterTypes.h"

// Asks for an iid: an interface's QueryInterface or an object's InnerQueryInterface.
using QueryFunction = std::function<MD_HRESULT(const MD_GUID &iid, void **out)>;

template <class Interface> QueryFunction Asking(Interface *object) {
    return [object](const MD_GUID &iid, void **out) { return object->QueryInterface(iid, out); };
}

// The answer for one iid: the pointer stored with S_OK, or null for E_NOINTERFACE.
struct QueryCase {
    const char *what;
    MD_GUID iid;
    void *answer;
};

// Every way in gives each case's answer (overwriting what out held) and E_POINTER for a null out.
inline void ExpectQueryAnswers(std::initializer_list<QueryFunction> ways, std::initializer_list<QueryCase> cases) {
    int way = 0;
    for (const QueryFunction &ask : ways) {
        for (const QueryCase &c : cases) {
            void *out = &out;
            EXPECT_EQ(ask(c.iid, &out), c.answer ? MD_S_OK : MD_E_NOINTERFACE) << c.what << ", way " << way;
            EXPECT_EQ(out, c.answer) << c.what << ", way " << way;
            EXPECT_EQ(ask(c.iid, nullptr), MD_E_POINTER) << c.what << ", way " << way;
        }
        ++way;
    }
}
