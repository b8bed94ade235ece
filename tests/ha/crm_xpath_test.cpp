// What the library sends the configuration tool, checked by a real XML
// processor (xmllint): every XPath is evaluated against a small cluster
// configuration laid out as the operations expect it, and every XML text
// must parse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crm_fixture.h"
#include "ha/crm.h"
#include "platform/proc.h"

namespace {

using zelm::test::Argv;
using zelm::test::HaCrmTest;
using zelm::test::Rc;
using zelm::test::WriteTextFile;

constexpr char kXmllint[] = "/usr/bin/xmllint";
constexpr char kCib[] = "/tmp/cib.xml";
constexpr char kText[] = "/tmp/text.xml";

// nodeA with a failed operation; IP unmanaged, DRBD managed with a target
// role; RULE_SB_nodeB keeps DUMMY_START off nodeB.
constexpr char kCibXml[] = R"(<cib admin_epoch="1">
  <configuration>
    <nodes><node id="nodeA" uname="nodeA"/><node id="nodeB" uname="nodeB"/></nodes>
    <resources>
      <primitive id="IP"><meta_attributes id="IP-meta_attributes">
        <nvpair id="IP-meta_attributes-is-managed" name="is-managed" value="false"/></meta_attributes></primitive>
      <primitive id="DRBD"><meta_attributes id="DRBD-meta_attributes">
        <nvpair id="DRBD-meta_attributes-is-managed" name="is-managed" value="true"/>
        <nvpair id="DRBD-meta_attributes-target-role" name="target-role" value="Started"/></meta_attributes></primitive>
    </resources>
    <constraints>
      <rsc_location id="RULE_SB_nodeB" node="nodeB" rsc="DUMMY_START" score="-INFINITY"/>
    </constraints>
  </configuration>
  <status>
    <node_state id="nodeA" uname="nodeA"><transient_attributes id="nodeA"><instance_attributes id="status-nodeA">
      <nvpair id="status-nodeA-fail-count-DRBD" name="fail-count-DRBD" value="1"/>
    </instance_attributes></transient_attributes></node_state>
    <node_state id="nodeB" uname="nodeB"/>
  </status>
</cib>
)";

// xmllint's answer (its output) for one run.
std::string Xmllint(const std::vector<const char*>& args) {
    // Builds a null-terminated argument vector with the program path first. It returns the output
    // only on exit status 0, with one trailing newline dropped. A nonzero status gives "<status
    // N>", and a failed start gives "<cannot run>". So a clean "--noout" parse compares equal to
    // "".
    std::vector<const char*> argv{kXmllint};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    FILE* out = KWORCProcPopenV(kXmllint, "r", argv.data());
    if (out == nullptr) return "<cannot run>";
    std::string text;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    const int status = KWORCProcPclose(out);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return status == 0 ? text : "<status " + std::to_string(status) + ">";
}

// The texts after each of `options` in the configuration tool's calls.
std::vector<std::string> Following(const std::vector<Argv>& calls, std::initializer_list<std::string> options) {
    // Collects, in call order, the argument after each occurrence of any listed option. An option
    // that is the last argument has nothing after it and is skipped.
    std::vector<std::string> texts;
    for (const auto& call : calls) {
        for (size_t i = 0; i + 1 < call.size(); ++i) {
            for (const auto& option : options) {
                if (call[i] == option) texts.push_back(call[i + 1]);
            }
        }
    }
    return texts;
}

using HaCrmXPath = HaCrmTest;

TEST_F(HaCrmXPath, QueriesFindWhatTheyAskFor) {
    // Writes the fixture configuration for xmllint to query, and first checks that it parses.
    WriteTextFile(kCib, kCibXml);
    ASSERT_EQ(Xmllint({"--noout", kCib}), "") << "the configuration itself parses";
    struct Case {
        const char* name;
        std::function<void()> run;
        int matches;
    } cases[] = {
        {"IP unmanaged", [] { HACrmIsManaged("IP"); }, 1},
        {"DRBD managed", [] { HACrmIsManaged("DRBD"); }, 0},
        {"DRBD target role", [] { HACrmHasTargetRole("DRBD"); }, 1},
        {"IP without target role", [] { HACrmHasTargetRole("IP"); }, 0},
        {"standby rule", [] { HACrmHasConstraint("RULE_SB_nodeB"); }, 1},
        {"no prefer", [] { HACrmHasConstraint("cli-prefer-DUMMY_START"); }, 0},
        {"rule on nodeB", [] { HACrmIsConstraintSet(HA_NODE_REMOTE, 5); }, 1},
        {"rule not on nodeA", [] { HACrmIsConstraintSet(HA_NODE_LOCAL, 5); }, 0},
        {"some rule on nodeB", [] { HACrmHasRuleConstraint(HA_NODE_REMOTE); }, 1},
        {"no rule on nodeA", [] { HACrmHasRuleConstraint(HA_NODE_LOCAL); }, 0},
        {"nodeA failed", [] { HACrmHasFailedOp(HA_NODE_LOCAL); }, 1},
        {"nodeB fine", [] { HACrmHasFailedOp(HA_NODE_REMOTE); }, 0},
        {"nodeB exists", [] { HACrmIsNodeExist(HA_NODE_REMOTE); }, 1},
        {"removal of the standby rule", [] { HACrmSetConstraint(0, HA_NODE_REMOTE, 5); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetCalls();
        // Exit 0 makes every change show at once. Only the first XPath sent is evaluated.
        Answer(kHACrmCibadmin, {Rc("*", 0)});
        c.run();
        const auto xpaths = Following(Calls(kHACrmCibadmin), {"--xpath"});
        ASSERT_FALSE(xpaths.empty());
        // Wrapping the XPath in count() makes xmllint print the number of matching nodes, e.g. "1"
        // for the IP is-managed pair.
        const std::string count = "count(" + xpaths.front() + ")";
        EXPECT_EQ(Xmllint({"--xpath", count.c_str(), kCib}), std::to_string(c.matches)) << xpaths.front();
    }
}

TEST_F(HaCrmXPath, XmlTextsParse) {
    Answer(kHACrmCibadmin, {Rc("*", 0)});
    // Adds rule 5 for the remote, bumps the epoch, and unbinds an offline peer. Together these
    // produce four XML texts: the constraint, the epoch, the nodes entry and the node_state entry.
    HACrmSetConstraint(1, HA_NODE_REMOTE, 5);
    HACrmBumpAdminEpoch();
    zelm::test::SetNodeStatus("ONLINE", "OFFLINE");
    HAUnbindRemote("x");
    const auto texts = Following(Calls(kHACrmCibadmin), {"-X", "--xml-text", "--crm_xml"});
    ASSERT_EQ(texts.size(), 4u);
    for (const auto& text : texts) {
        WriteTextFile(kText, text);
        EXPECT_EQ(Xmllint({"--noout", kText}), "") << text;
    }
    // kText still holds the last text, a node_state, so no rsc_location attribute is found and the
    // string is empty.
    EXPECT_EQ(Xmllint({"--xpath", "string(//rsc_location/@node)", kText}), "") << "the last is a node_state";
    // The first text is the constraint creation, whose id must be RULE_SB_nodeB for DUMMY_START at
    // -INFINITY.
    WriteTextFile(kText, texts.front());
    EXPECT_EQ(Xmllint({"--xpath", "string(//rsc_location[@rsc='DUMMY_START' and @score='-INFINITY']/@id)", kText}),
              "RULE_SB_nodeB");
}

}  // namespace
