#include "tools/zarnctl/Zarnctl.h"

#include "network/ZarnCodes.h"
#include "network/ZarnPort.h"
#include "records/JsonWriter.h"
#include "serial/PortList.h"
#include "sim/BatchStatistics.h"
#include "tests/tools/ScriptedSimLine.h"
#include "testsupport/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace {

struct RunResult {
    int nExit;
    std::string strOut;
    std::string strErr;
};

// A value in tenths as the controller prints it: one decimal, the sign kept below one.
std::string Tenths(int v) {
    return (v < 0 ? "-" : "") + std::to_string(std::abs(v) / 10) + "." +
           std::to_string(std::abs(v) % 10);
}

// The statistics the simulated analyser reports for its batch, as the JSON fields.
std::string StatsJson(const SimBatchStatistics& s, unsigned blo) {
    return "\"mean\":" + Tenths(s.nMean) + ",\"stddev\":" + Tenths(s.nStdDev) +
           ",\"cpk\":" + Tenths(s.nCpk) + ",\"cp\":" + Tenths(s.nCp) +
           ",\"min\":" + std::to_string(s.nMin) + ",\"max\":" + std::to_string(s.nMax) +
           ",\"good\":" + std::to_string(s.nGood) + ",\"bad\":" + std::to_string(s.nBad) +
           ",\"blo\":" + std::to_string(blo);
}

// Decimal comma and thousands grouping: what a careless number format would pick up.
class CCommaPunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class ZarnctlTest : public ::testing::Test {
protected:
    RunResult Run(std::vector<std::string> args, const std::string& input = "",
                  bool stdinTerminal = false, bool stderrTerminal = false) {
        args.insert(args.begin(), {"--port", "SIM1"});
        std::istringstream in(input);
        std::ostringstream out, err;
        CZarnctl controller;
        controller.SetStderrIsTerminal(stderrTerminal);
        const int code = controller.Run(args, in, out, err, stdinTerminal);
        return {code, out.str(), err.str()};
    }

    // An analyser whose batch spans the 12-bit range, far outside its limits: a mean with
    // thousands and a fraction, and a negative Cpk.
    SimBatchStatistics AddStatsNode(unsigned node) {
        m_sim.Add(node);
        EXPECT_TRUE(m_sim.Change(node, [](SimAnalyserState& s) { s.batch = {100, 4095, 7}; }));
        const SimAnalyserState& state = m_sim.State(node);
        const SimBatchStatistics stats =
            ComputeBatchStatistics(state.batch, state.nLowerLimit, state.nUpperLimit);
        EXPECT_LT(stats.nCpk, 0);
        EXPECT_NE(stats.nMean % 10, 0);
        return stats;
    }

    CManualClock m_clock{1000};
    CClockScope m_scope{m_clock};
    std::shared_ptr<CScriptedLine> m_line = CScriptedLine::Create();
    std::unique_ptr<CScriptedLine::Registration> m_reg = m_line->Register("SIM1");
    CScriptedSimLine m_sim{m_line};
};

TEST_F(ZarnctlTest, UsageErrorsExitTwoBeforeThePortIsOpened) {
    m_sim.Add(5);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", "5"},
        {"ping", "300"},
        {"ping", "5", "--verbose"},
        {"set", "5", "blo", "65536"},
        {"set", "5", "peak", "1"},
        {"scan", "9-3"},
        {"get", "5"},
        {"--json", "reset", "5"}, // no terminal to ask and no --yes
        {"reference", "5"},
    };
    for (const auto& args : cases) {
        RunResult r = Run(args);
        EXPECT_EQ(r.nExit, CZarnctl::kExitUsage) << testing::PrintToString(args);
        EXPECT_EQ(r.strOut, "");
        EXPECT_NE(r.strErr.find("usage: zarnctl"), std::string::npos) << r.strErr;
    }
    EXPECT_EQ(m_line->OpenCount(), 0u);
    EXPECT_EQ(m_sim.State(5).nResets, 0u);

    RunResult help = Run({"--help"});
    EXPECT_EQ(help.nExit, CZarnctl::kExitOk);
    EXPECT_NE(help.strOut.find("scan [FIRST-LAST]"), std::string::npos);
    EXPECT_EQ(Run({"reset", "5"}).strErr.find("reset needs --yes"), 9u);
}

TEST_F(ZarnctlTest, PingReportsEveryNodeAndFailsWhenOneDoesNotAnswer) {
    m_sim.Add(5);
    m_sim.Add(6).SetFault(SimFault::silent);
    m_sim.Add(8).SetFault(SimFault::wrongCode);
    RunResult r = Run({"--json", "ping", "5", "6", "8"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(r.strOut, R"({"nodes":[{"node":5,"online":true},)"
                        R"({"node":6,"online":false,"error":"no reply"},)"
                        R"({"node":8,"online":false,"error":"unexpected reply code"}]})"
                        "\n");

    RunResult text = Run({"ping", "5", "6"});
    EXPECT_EQ(text.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(text.strOut, "node   5  online\nnode   6  offline: no reply\n");
    EXPECT_EQ(Run({"ping", "5", "5"}).nExit, CZarnctl::kExitOk);
}

TEST_F(ZarnctlTest, ScanListsOnlyTheNodesThatAnswer) {
    m_sim.Add(4);
    m_sim.Add(6);
    m_sim.Add(9);
    RunResult r = Run({"--json", "scan", "3-7"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitOk);
    EXPECT_EQ(r.strOut, R"({"nodes":[{"node":4,"online":true},{"node":6,"online":true}]})"
                        "\n");
    EXPECT_EQ(r.strErr, ""); // no terminal, no progress
    EXPECT_EQ(m_sim.RequestedNodes(), (std::vector<unsigned>{3, 4, 5, 6, 7}));

    RunResult none = Run({"scan", "10-12"});
    EXPECT_EQ(none.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(none.strOut, "no node answered in 10-12\n");
}

TEST_F(ZarnctlTest, ScanProbesOneTo254ByDefault) {
    m_sim.Add(254);
    m_sim.Add(255);
    RunResult r = Run({"--json", "scan"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitOk);
    EXPECT_EQ(r.strOut, R"({"nodes":[{"node":254,"online":true}]})"
                        "\n");
    const std::vector<unsigned> nodes = m_sim.RequestedNodes();
    ASSERT_EQ(nodes.size(), 254u);
    EXPECT_EQ(nodes.front(), 1u);
    EXPECT_EQ(nodes.back(), 254u);
}

TEST_F(ZarnctlTest, ScanProgressUpdatesOneTerminalLineAndClearsIt) {
    m_sim.Add(2);
    RunResult r = Run({"scan", "1-3"}, "", false, true);
    EXPECT_EQ(r.nExit, CZarnctl::kExitOk);
    EXPECT_NE(r.strErr.find("\rscanning node 1 (1 of 3), 0 found"), std::string::npos);
    EXPECT_NE(r.strErr.find("\rscanning node 3 (3 of 3), 1 found"), std::string::npos);
    EXPECT_EQ(r.strErr.find('\n'), std::string::npos);
    // The line ends blank, so that the shell's prompt does not land on the progress.
    ASSERT_FALSE(r.strErr.empty());
    EXPECT_EQ(r.strErr.back(), '\r');
    const std::string tail = r.strErr.substr(r.strErr.rfind('\r', r.strErr.size() - 2) + 1);
    EXPECT_GT(tail.size(), 20u);
    EXPECT_EQ(tail.find_first_not_of(' '), tail.size() - 1);
    EXPECT_EQ(r.strOut, "node   2  online\n1 of 3 nodes answered\n");
}

TEST_F(ZarnctlTest, ScanStopsWhenTheLineNoLongerEchoes) {
    m_sim.Add(5);
    m_line->SetEcho(false);
    RunResult r = Run({"--json", "scan", "1-10"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(r.strOut, R"({"nodes":[],"ok":false,"error":"the line did not echo the request"})"
                        "\n");
    EXPECT_EQ(m_sim.RequestedNodes().size(), 1u);
}

TEST_F(ZarnctlTest, ANoiseMadeChangeIsAWarningAndAFailureWhateverElseHappened) {
    m_sim.Add(2);
    ASSERT_FALSE(m_sim.State(2).batch.empty());
    m_sim.Add(6);
    // "ping node 6" with bit 2 flipped in bytes 1 and 2 is a valid "reset batch buffer" for 2.
    m_sim.SetNoise([](std::vector<std::uint8_t>& bytes) {
        if (bytes.size() == 8 && bytes[1] == 6 && bytes[2] == 1) {
            bytes[1] ^= 0x04;
            bytes[2] ^= 0x04;
        }
    });
    RunResult r = Run({"scan", "1-7"});
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.strOut, "node   2  online\n1 of 7 nodes answered\n");
    EXPECT_EQ(r.strErr, "zarnctl: warning: noise on the line turned a request into \"reset batch "
                        "buffer for node 2\"; node 2 may have carried it out\n");
    EXPECT_EQ(m_sim.State(2).nResets, 1u);
    EXPECT_TRUE(m_sim.State(2).batch.empty());

    // The failure names what the line carried, also in JSON; a reading turned into another
    // reading is no warning.
    r = Run({"--json", "ping", "6"});
    EXPECT_EQ(r.nExit, 1);
    EXPECT_NE(r.strOut.find("\"error\":\"the line carried another request in place of this one: "
                            "reset batch buffer for node 2\""),
              std::string::npos)
        << r.strOut;
    EXPECT_NE(r.strErr.find("warning"), std::string::npos);
    m_sim.SetNoise([](std::vector<std::uint8_t>& bytes) {
        bytes[2] ^= 0x42 ^ 0x44; // read BLO becomes read T factor
        bytes[6] = static_cast<std::uint8_t>(bytes[6] + 2);
        bytes[7] ^= static_cast<std::uint8_t>(MakeZarnPacket(6, 0x42, 0, 0).lrc ^
                                              MakeZarnPacket(6, 0x44, 0, 0).lrc);
    });
    r = Run({"get", "6", "blo"});
    EXPECT_EQ(r.nExit, 1);
    EXPECT_EQ(r.strErr, "zarnctl: node 6: reading blo failed: the line carried another request in "
                        "place of this one: read T factor for node 6\n");
}

TEST_F(ZarnctlTest, GetReturnsEachValueAsTheAnalyserHoldsIt) {
    // The edges of each value's range, as the analyser holds them.
    m_sim.Add(5);
    ASSERT_TRUE(m_sim.Change(5, [](SimAnalyserState& s) {
        s.nBLO = 77;
        s.nTFactor = 150;
        s.nDFactor = 0xFFFF;
        s.nSFactor = 0;
        s.nPeakForce = 65535;
        const std::uint16_t zones[5] = {10, 50, 120, 300, 40};
        std::copy(std::begin(zones), std::end(zones), s.zones);
        const std::int16_t rs[4] = {-2, 10, -32768, 0};
        std::copy(std::begin(rs), std::end(rs), s.rs);
        const std::uint16_t ru[4] = {100, 200, 65535, 1500};
        std::copy(std::begin(ru), std::end(ru), s.ru);
        s.nPass = 90;
        s.nFail = 10;
    }));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"blo", R"({"node":5,"blo":77})"},
        {"tfactor", R"({"node":5,"tfactor":150})"},
        {"dfactor", R"({"node":5,"dfactor":65535})"},
        {"sfactor", R"({"node":5,"sfactor":0})"},
        {"peak", R"({"node":5,"peak":65535})"},
        {"zones", R"({"node":5,"zones":[10,50,120,300,40]})"},
        {"results", R"({"node":5,"rs":[-2,10,-32768,0],"ru":[100,200,65535,999]})"},
        {"counts", R"({"node":5,"pass":90,"fail":10})"},
    };
    for (const auto& [what, json] : expected) {
        RunResult r = Run({"--json", "get", "5", what});
        EXPECT_EQ(r.nExit, CZarnctl::kExitOk) << what;
        EXPECT_EQ(r.strOut, json + "\n");
    }

    EXPECT_EQ(Run({"get", "5", "tfactor"}).strOut, "node   5  T factor 150 (1.50)\n");
    EXPECT_EQ(Run({"get", "5", "counts"}).strOut,
              "node   5  pass 90  fail 10  (total 100, 90.0% pass)\n");
    const std::string results_text = Run({"get", "5", "results"}).strOut;
    EXPECT_NE(
        results_text.find("     RS1     RS2     RS3     RSO\n      -2      10  -32768       0\n"),
        std::string::npos)
        << results_text;
}

TEST_F(ZarnctlTest, FailedGetCarriesTheReasonAndStopsAtTheFirstFailure) {
    m_sim.Add(5).SetFault(SimFault::silent);
    RunResult r = Run({"--json", "get", "5", "zones"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(r.strOut, R"({"node":5,"ok":false,"error":"no reply"})"
                        "\n");
    // The library asks a parameter twice, then gives up on the whole group.
    EXPECT_EQ(m_sim.RequestCodes(5), (std::vector<unsigned>{50, 50}));

    RunResult text = Run({"get", "5", "blo"});
    EXPECT_EQ(text.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(text.strOut, "");
    EXPECT_EQ(text.strErr, "zarnctl: node 5: reading blo failed: no reply\n");
}

TEST_F(ZarnctlTest, SetSendsTheRawValue) {
    CSimAnalyser& a = m_sim.Add(5);
    EXPECT_EQ(Run({"--json", "set", "5", "blo", "150"}).strOut, R"({"node":5,"ok":true})"
                                                                "\n");
    EXPECT_EQ(a.GetState().nBLO, 150);
    RunResult t = Run({"set", "5", "TFACTOR", "0x1234"});
    EXPECT_EQ(t.nExit, CZarnctl::kExitOk);
    EXPECT_EQ(t.strOut, "node   5  T factor set to 4660 (46.60)\n");
    EXPECT_EQ(a.GetState().nTFactor, 0x1234);
    EXPECT_EQ(Run({"set", "5", "dfactor", "0"}).nExit, CZarnctl::kExitOk);
    EXPECT_EQ(Run({"set", "5", "sfactor", "65535"}).nExit, CZarnctl::kExitOk);
    EXPECT_EQ(a.GetState().nSFactor, 65535);
    EXPECT_EQ(Run({"set", "5", "teach", "25"}).nExit, CZarnctl::kExitOk);
    EXPECT_EQ(a.GetState().nTeachCycles, 25);
    EXPECT_EQ(m_sim.RequestCodes(5), (std::vector<unsigned>{67, 69, 71, 73, 19}));

    a.SetFault(SimFault::wrongCode);
    RunResult bad = Run({"--json", "set", "5", "dfactor", "3"});
    EXPECT_EQ(bad.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(bad.strOut, R"({"node":5,"ok":false,"error":"unexpected reply code"})"
                          "\n");
}

TEST_F(ZarnctlTest, ResetAndReferenceAskFirstOnATerminal) {
    const SimAnalyserState& a = m_sim.Add(5).GetState();
    RunResult yes = Run({"reset", "5"}, "y\n", true);
    EXPECT_EQ(yes.nExit, CZarnctl::kExitOk);
    EXPECT_NE(yes.strErr.find("Clear the batch buffer of node 5?"), std::string::npos);
    EXPECT_NE(yes.strErr.find("[y/N]"), std::string::npos);
    EXPECT_EQ(yes.strOut, "node   5  batch buffer cleared\n");
    EXPECT_EQ(a.nResets, 1u);
    EXPECT_EQ(Run({"reset", "5"}, " YES \n", true).nExit, CZarnctl::kExitOk);
    EXPECT_EQ(a.nResets, 2u);

    for (const char* answer : {"n\n", "\n", "yep\n", ""}) {
        RunResult no = Run({"reset", "5"}, answer, true);
        EXPECT_EQ(no.nExit, CZarnctl::kExitFailed) << answer;
        EXPECT_NE(no.strErr.find("not confirmed"), std::string::npos);
    }
    RunResult noJson = Run({"--json", "reference", "5"}, "no\n", true);
    EXPECT_EQ(noJson.strOut, R"({"node":5,"ok":false,"error":"not confirmed"})"
                             "\n");
    EXPECT_EQ(a.nResets, 2u);
    EXPECT_EQ(a.nNewReferences, 0u);
    EXPECT_EQ(m_sim.RequestCodes(5), (std::vector<unsigned>{5, 5}));

    // --yes skips the question, with or without a terminal.
    RunResult ref = Run({"--yes", "--json", "reference", "5"});
    EXPECT_EQ(ref.nExit, CZarnctl::kExitOk);
    EXPECT_EQ(ref.strOut, R"({"node":5,"ok":true})"
                          "\n");
    EXPECT_EQ(ref.strErr, "");
    EXPECT_EQ(a.nNewReferences, 1u);
    EXPECT_EQ(Run({"--yes", "reset", "5"}, "", true).strErr, "");
    EXPECT_EQ(a.nResets, 3u);

    m_sim.At(5).SetFault(SimFault::silent);
    RunResult fail = Run({"--yes", "--json", "reset", "5"});
    EXPECT_EQ(fail.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(fail.strOut, R"({"node":5,"ok":false,"error":"no reply"})"
                           "\n");
}

TEST_F(ZarnctlTest, CurveDeliversFiveHundredPoints) {
    m_sim.Add(5);
    ASSERT_TRUE(m_sim.Change(5, [](SimAnalyserState& s) {
        for (std::size_t i = 0; i < 500; ++i) {
            s.curve[i] = static_cast<std::uint16_t>(i * 8);
            s.reference[i] = 7;
        }
        s.curve[1] = 0xF123; // the top four bits are not part of the value
    }));

    RunResult r = Run({"--json", "curve", "5"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitOk);
    EXPECT_EQ(r.strOut.rfind(R"({"node":5,"curve":"force","points":[[0,0],[1,291],[2,16],)", 0),
              0u);
    EXPECT_EQ(r.strOut.substr(r.strOut.size() - 14), ",[499,3992]]}\n");
    EXPECT_EQ(std::count(r.strOut.begin(), r.strOut.end(), '['), 501);

    RunResult ref = Run({"--json", "curve", "--reference", "5"});
    EXPECT_EQ(ref.strOut.rfind(R"({"node":5,"curve":"reference","points":[[0,7],[1,7],)", 0), 0u);
    EXPECT_EQ(m_sim.RequestCodes(5), (std::vector<unsigned>{2, 3}));

    RunResult text = Run({"curve", "5"});
    EXPECT_EQ(text.strOut.rfind("node   5  force curve, 500 points, peak 3992 at sample 499\n"
                                "    0:     0   291    16    24    32    40    48    56    64"
                                "    72\n   10:    80",
                                0),
              0u)
        << text.strOut.substr(0, 200);
    EXPECT_EQ(std::count(text.strOut.begin(), text.strOut.end(), '\n'), 51);

    m_sim.At(5).SetFault(SimFault::wrongEnd);
    RunResult bad = Run({"--json", "curve", "5"});
    EXPECT_EQ(bad.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(bad.strOut,
              R"({"node":5,"curve":"force","ok":false,"error":"end value or count wrong"})"
              "\n");
}

TEST_F(ZarnctlTest, BatchGivesTheStatisticsThenTheEntries) {
    const SimBatchStatistics stats = AddStatsNode(5);
    const std::string blo = std::to_string(m_sim.State(5).nBLO);
    const std::string head = R"({"node":5,"ok":true,"count":3,"batch_max":4095,)"
                             R"("points":[[0,100],[1,4095],[2,7]],)";
    RunResult r = Run({"--json", "batch", "5"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitOk);
    EXPECT_EQ(r.strOut,
              head + R"("stats_ok":true,"stats":{)" + StatsJson(stats, std::stoi(blo)) + "}}\n");
    // Statistics with their BLO read, then the batch with its own.
    EXPECT_EQ(m_sim.RequestCodes(5), (std::vector<unsigned>{74, 66, 4, 66}));

    RunResult text = Run({"batch", "5"});
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f%%",
                  100.0 * stats.nBad / (stats.nGood + stats.nBad));
    EXPECT_NE(text.strOut.find(percent), std::string::npos) << text.strOut;
    EXPECT_NE(text.strOut.find("node   5  batch buffer, 3 entries, largest 4095\n"
                               "  0:   100  4095     7\n"),
              std::string::npos)
        << text.strOut;

    // An analyser that does not answer the statistics request still gives its batch.
    m_sim.Mute(5, ZarnCode::kReqStatistics);
    RunResult noStats = Run({"--json", "batch", "5"});
    EXPECT_EQ(noStats.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(noStats.strOut, head + R"("stats_ok":false,"stats_error":"no reply"})"
                                     "\n");
    m_sim.Unmute(5, ZarnCode::kReqStatistics);

    ASSERT_TRUE(m_sim.Change(5, [](SimAnalyserState& s) { s.batch.clear(); }));
    EXPECT_EQ(
        Run({"--json", "batch", "5"})
            .strOut.rfind(
                R"({"node":5,"ok":true,"count":0,"batch_max":0,"points":[],"stats_ok":true,)", 0),
        0u);
}

TEST_F(ZarnctlTest, BatchLongerThanTheRoomForItFailsWithoutLosingWhatFits) {
    m_sim.Add(5).SetFault(SimFault::longBatch);
    ASSERT_TRUE(m_sim.Change(5, [](SimAnalyserState& s) {
        s.batch.clear();
        for (int i = 0; i < 1000; ++i) {
            s.batch.push_back(static_cast<std::uint16_t>(i));
        }
    }));
    RunResult r = Run({"--json", "batch", "5"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(
        r.strOut.rfind(R"({"node":5,"ok":false,"error":"more batch entries than room for them",)"
                       R"("count":1000,"batch_max":999,"points":[[0,0],)",
                       0),
        0u)
        << r.strOut.substr(0, 200);
    EXPECT_NE(r.strOut.find("[999,999]],\"stats_ok\":true"), std::string::npos);
}

TEST_F(ZarnctlTest, StatsOfEveryNodeWithTheReasonForEachFailure) {
    const SimBatchStatistics stats = AddStatsNode(5);
    const int blo = m_sim.State(5).nBLO;
    m_sim.Add(6).SetFault(SimFault::silent);
    m_sim.Add(7);
    ASSERT_TRUE(m_sim.Change(7, [](SimAnalyserState& s) { s.batch.clear(); }));
    RunResult r = Run({"--json", "stats", "5", "6", "7"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitFailed);
    EXPECT_EQ(r.strOut, R"({"nodes":[{"node":5,"ok":true,)" + StatsJson(stats, blo) +
                            R"(},{"node":6,"ok":false,"error":"no reply"},{"node":7,"ok":true,)" +
                            StatsJson(SimBatchStatistics{}, m_sim.State(7).nBLO) + "}]}\n");
    EXPECT_EQ(Run({"stats", "5", "7"}).nExit, CZarnctl::kExitOk);

    RunResult text = Run({"stats", "5", "6"});
    const int total = stats.nGood + stats.nBad;
    char row[200];
    std::snprintf(row, sizeof row, "%4d%8d%8d%8d%7.1f%%%7.1f%%%8d%8d%8s%8s%8s%8s%8d\n", 5,
                  stats.nGood, stats.nBad, total, 100.0 * stats.nGood / total,
                  100.0 * stats.nBad / total, stats.nMin, stats.nMax, Tenths(stats.nMean).c_str(),
                  Tenths(stats.nStdDev).c_str(), Tenths(stats.nCp).c_str(),
                  Tenths(stats.nCpk).c_str(), blo);
    EXPECT_EQ(text.strOut,
              "node    good     bad   total   %good    %bad     min     max    mean  stddev"
              "      cp     cpk     BLO\n" +
                  std::string(row) + "   6  failed: no reply\n");

    // A statistics run that does not end with the end code is not trusted.
    m_sim.At(5).SetFault(SimFault::wrongCode);
    EXPECT_EQ(Run({"--json", "stats", "5"}).strOut,
              R"({"nodes":[{"node":5,"ok":false,"error":"unexpected reply code"}]})"
              "\n");
}

TEST_F(ZarnctlTest, NumbersIgnoreTheLocale) {
    const SimBatchStatistics stats = AddStatsNode(5);
    ASSERT_TRUE(m_sim.Change(5, [](SimAnalyserState& s) { s.nBLO = 4095; }));
    ASSERT_GE(stats.nMean, 10000); // thousands, which a grouping locale would mark
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CCommaPunct));
    RunResult json = Run({"--json", "stats", "5"});
    RunResult text = Run({"stats", "5"});
    std::locale::global(saved);
    const std::string mean = Tenths(stats.nMean);
    EXPECT_NE(json.strOut.find("\"mean\":" + mean + ","), std::string::npos) << json.strOut;
    EXPECT_NE(json.strOut.find(R"("blo":4095})"), std::string::npos) << json.strOut;
    EXPECT_NE(text.strOut.find(" " + mean + " "), std::string::npos) << text.strOut;
    EXPECT_NE(text.strOut.find("    4095\n"), std::string::npos) << text.strOut;
}

TEST_F(ZarnctlTest, PortThatCannotBeOpenedExitsThreeWithTheReason) {
    RunResult missing = Run({"--port", "/nonexistent/zarn", "--json", "ping", "5"});
    EXPECT_EQ(missing.nExit, CZarnctl::kExitPort);
    EXPECT_EQ(missing.strOut,
              R"({"ok":false,"error":"no such serial device","port":"/nonexistent/zarn"})"
              "\n");
    EXPECT_EQ(missing.strErr, "zarnctl: cannot open /nonexistent/zarn: no such serial device\n");

    RunResult com = Run({"--port", "COM200", "stats", "5"});
    EXPECT_EQ(com.nExit, CZarnctl::kExitPort);
    EXPECT_EQ(com.strOut, "");
    EXPECT_NE(com.strErr.find("cannot open COM200 (/dev/ttyS199): "), std::string::npos);

    // A local device of the dialout group: the message names the cure.
    m_line->RefuseOpen(EACCES);
    RunResult denied = Run({"ping", "5"});
    EXPECT_EQ(denied.nExit, CZarnctl::kExitPort);
    EXPECT_EQ(denied.strErr, "zarnctl: cannot open SIM1: Permission denied: add your user to the "
                             "dialout group and log in again\n");
}

TEST_F(ZarnctlTest, PortHeldByAnotherOpenerExitsThree) {
    m_sim.Add(5);
    CZarnPort other("SIM1", 57600, lintaro::NOPARITY, lintaro::ONESTOPBIT);
    ASSERT_EQ(other.SetCommPort(), 1);
    RunResult r = Run({"--json", "ping", "5"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitPort);
    EXPECT_EQ(r.strOut,
              R"({"ok":false,"error":"the port is held by another program","port":"SIM1"})"
              "\n");
    EXPECT_TRUE(m_line->Written().empty());
}

TEST_F(ZarnctlTest, PortsListsTheMachinesPortsWithoutOpeningOne) {
    RunResult r = Run({"--json", "ports"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitOk);
    EXPECT_EQ(r.strOut.rfind("{\"ports\":[", 0), 0u) << r.strOut;
    RunResult text = Run({"ports"});
    for (const CSerialPortInfo& p : ListSerialPorts()) {
        EXPECT_NE(r.strOut.find("{\"name\":" + CJsonWriter::Quote(p.strName) +
                                ",\"device\":" + CJsonWriter::Quote(p.strDevice)),
                  std::string::npos)
            << p.strName;
        EXPECT_NE(r.strOut.find("\"description\":" + CJsonWriter::Quote(p.Describe()) + "}"),
                  std::string::npos);
        EXPECT_NE(text.strOut.find(p.strName), std::string::npos);
    }
    EXPECT_EQ(m_line->OpenCount(), 0u);
}

TEST_F(ZarnctlTest, ScanTimeoutIsWhatEachSilentNodeCosts) {
    m_sim.Add(2);
    const std::uint32_t start = m_clock.TickCount();
    RunResult r = Run({"--json", "scan", "1-4", "--timeout", "50"});
    EXPECT_EQ(r.nExit, CZarnctl::kExitOk);
    EXPECT_EQ(r.strOut, R"({"nodes":[{"node":2,"online":true}]})"
                        "\n");
    EXPECT_EQ(m_clock.TickCount() - start, 150u); // three silent nodes
    // The analysers' own time-out is back for whatever the port does next.
    EXPECT_EQ(CSerialPort::ReadTimeouts().ReadTotalTimeoutConstant, CZarnPort::kRxTimeout);
    Run({"--json", "scan", "1"});
    EXPECT_EQ(m_clock.TickCount() - start, 150u + CZarnPort::kRxTimeout);
}

TEST_F(ZarnctlTest, OutputThatCannotBeWrittenIsAFailure) {
    m_sim.Add(5);
    std::istringstream in;
    std::ostream broken(nullptr); // every write fails, as on a full disk
    std::ostringstream err;
    CZarnctl controller;
    EXPECT_EQ(
        controller.Run({"--port", "SIM1", "--json", "get", "5", "blo"}, in, broken, err, false),
        CZarnctl::kExitFailed);
    EXPECT_EQ(err.str(), "zarnctl: the output could not be written\n");
}

} // namespace

namespace {

TEST_F(ZarnctlTest, LoggerAndJigCommandsReachTheirOwnProtocol) {
    // Nothing answers on the line: the logger request fails with a reason, and the analyser
    // protocol never speaks.
    RunResult silent = Run({"--json", "logger", "info"});
    EXPECT_EQ(silent.nExit, 1);
    EXPECT_NE(silent.strOut.find(R"("ok":false)"), std::string::npos);
    EXPECT_FALSE(m_line->Written().empty());
    EXPECT_NE(m_line->Written()[0], 0xFF);

    RunResult usage = Run({"logger", "bogus"});
    EXPECT_EQ(usage.nExit, 2);
    RunResult noPort = Run({"jig", "--port", "/nonexistent/jig", "info"});
    EXPECT_EQ(noPort.nExit, 3);
    // A node called "logger" is no command of the analyser group.
    EXPECT_EQ(Run({"ping", "logger"}).nExit, 2);
    EXPECT_NE(Run({"--help"}).strOut.find("logger info"), std::string::npos);
}

} // namespace

namespace {

TEST_F(ZarnctlTest, HistoryNeverPrintsADatabasePassword) {
    // libpq quotes the part of an address it cannot decode, here the password.
    const std::string broken = "postgresql://quorvel:hunter%zz42@127.0.0.1:1/plant";
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"history", "--db", broken};
        if (json) {
            args.insert(args.begin(), "--json");
        }
        RunResult r = Run(args);
        EXPECT_EQ(r.nExit, CZarnctl::kExitFailed);
        EXPECT_NE(r.strErr.find("cannot read the history: postgresql://quorvel@127.0.0.1:1/plant"),
                  std::string::npos)
            << r.strErr;
        EXPECT_EQ((r.strOut + r.strErr).find("hunter"), std::string::npos) << r.strOut << r.strErr;
    }
    // An address where none belongs is quoted back, masked.
    RunResult misplaced = Run({"history", "postgresql://quorvel:hunter42@127.0.0.1:1/plant"});
    EXPECT_EQ(misplaced.nExit, CZarnctl::kExitUsage);
    EXPECT_NE(misplaced.strErr.find("postgresql://quorvel:****@127.0.0.1:1/plant"),
              std::string::npos)
        << misplaced.strErr;
    EXPECT_EQ(misplaced.strErr.find("hunter"), std::string::npos) << misplaced.strErr;
}

} // namespace
