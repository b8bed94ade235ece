// Shared by the service tests: every case starts from empty service
// directories, builds its services with the simulated appliance's builder
// and reads documents and lists back in comparable forms.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/servicecfg.h"
#include "sim/appliance/services.h"
#include "support/sim.h"
#include "support/szlist_items.h"

namespace zelm::test {

class ServiceCfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim::ClearServices(), "");
        KWORCErrSet(ERR_NONE, nullptr, 0);
        ClearCapturedSyslog();
    }

    static void Build(const std::string& name, const sim::ServiceFiles& files) {
        ASSERT_EQ(sim::BuildService(name, files), "");
    }

    static std::string PathOf(sim::ServiceFile file, const std::string& name) {
        return sim::ServiceFilePath(file, name);
    }
};

// A document in json-c's plain form, "NULL" for none; comparing texts shows
// both documents in a failure.
inline std::string Plain(json_object* document) {
    return document == nullptr ? "NULL" : json_object_to_json_string_ext(document, JSON_C_TO_STRING_PLAIN);
}

inline std::string PlainOwned(json_object* document) {
    platform::JsonPtr owner(document);
    return Plain(document);
}

// JSON text in json-c's plain form: how a file's content compares.
inline std::string PlainText(const std::string& text) {
    return PlainOwned(json_tokener_parse(text.c_str()));
}

// The strings the key's list reads back as; {"<failed>"} when the call fails.
inline std::vector<std::string> KeyList(const std::string& service, int keyBit,
                                        const std::vector<std::string>& before = {}) {
    platform::SzListPtr list = MakeList(before);
    if (ZELMServiceCfgConfigInfoGet(service.c_str(), keyBit, list.Address()) != 0) return {"<failed>"};
    return Items(list.Get());
}

}  // namespace zelm::test
