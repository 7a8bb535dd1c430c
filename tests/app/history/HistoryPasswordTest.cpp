#include "app/history/HistoryRecorder.h"
#include "app/history/HistorySettings.h"
#include "app/history/HistorySettingsDlg.h"
#include "app/history/PgPassFile.h"
#include "app/network/QuorvelDoc.h"
#include "app/shell/Registry.h"
#include "history/HistoryQuery.h"
#include "tests/app/SimulatedAppTest.h"
#include "tests/app/TempConfig.h"
#include "tests/app/WhenModal.h"
#include "tests/history/TempPostgres.h"

#include <QLineEdit>
#include <QRadioButton>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PasswordFile, ReplacesItsOwnEntryKeepsTheOthersAndIsPrivate) {
    CTempConfig config;
    const std::string path = config.PasswordFile();
    // Someone's own file: a comment, other servers, our entry with an old password, no final
    // line end, readable by all.
    WriteText(path, "# plant servers\n"
                    "other:5432:*:quorvel:keep\\:me\n"
                    "host\\:a:5433:db:us\\\\er:old\n"
                    "last:1:2:3:4");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    CPgPassFile::CEntry entry{"host:a", "5433", "db", "us\\er", "n:e\\w"};
    std::string error;
    ASSERT_TRUE(CPgPassFile::Store(path, {entry}, error)) << error;
    EXPECT_EQ(ReadText(path), "# plant servers\n"
                              "other:5432:*:quorvel:keep\\:me\n"
                              "last:1:2:3:4\n"
                              "host\\:a:5433:db:us\\\\er:n\\:e\\\\w\n");
    EXPECT_EQ(Mode(path), 0600u);
    entry.m_strPassword = "again";
    ASSERT_TRUE(CPgPassFile::Store(path, {entry}, error)) << error;
    EXPECT_EQ(ReadText(path), "# plant servers\n"
                              "other:5432:*:quorvel:keep\\:me\n"
                              "last:1:2:3:4\n"
                              "host\\:a:5433:db:us\\\\er:again\n");

    // What libpq looks up for a service: the service file fills what the URL leaves open.
    WriteText(
        config.Root() + "/pg_service.conf",
        "[other]\nhost=elsewhere\n\n[plant]\n# the line's server\nhost = db.plant\nport=6543\n");
    std::vector<CPgPassFile::CEntry> entries;
    ASSERT_TRUE(
        CPgPassFile::EntriesFor("postgresql://rec@/history?service=plant", "pw", entries, error))
        << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(CPgPassFile::Line(entries[0]), "db.plant:6543:history:rec:pw");
    ASSERT_TRUE(CPgPassFile::EntriesFor("postgresql://rec@h1,[::1]:7/x", "pw", entries, error));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(CPgPassFile::Line(entries[0]), "h1:5432:x:rec:pw");
    EXPECT_EQ(CPgPassFile::Line(entries[1]), "\\:\\:1:7:x:rec:pw");
    EXPECT_FALSE(CPgPassFile::EntriesFor("postgresql:///?service=gone", "pw", entries, error));
    EXPECT_NE(error.find("gone"), std::string::npos) << error;
}

class HistoryPassword : public SimulatedAppTest {
protected:
    std::string SettingsFile() const {
        return m_config.ProgramFolder() + "/HKEY_LOCAL_MACHINE.ini";
    }
    static std::string StoredTarget() {
        std::string target;
        EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS, "HistoryTarget", target));
        return target;
    }
};

TEST_F(HistoryPassword, AnEarlierSettingsFileLosesItsPasswordAtTheFirstStart) {
    // As an earlier version left it: the password in the address, the file readable by all.
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, REG_KEY_SETTINGS, "HistoryTarget",
                               "postgresql://quorvel:old%3Asecret@127.0.0.1:1/plant"));
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0644), 0);
    ASSERT_NE(ReadText(SettingsFile()).find("old%3Asecret"), std::string::npos);
    ASSERT_EQ(Mode(m_config.PasswordFile()), 0u);

    ASSERT_NO_FATAL_FAILURE(StartApp());
    EXPECT_EQ(StoredTarget(), "postgresql://quorvel@127.0.0.1:1/plant");
    EXPECT_EQ(ReadText(SettingsFile()).find("secret"), std::string::npos);
    EXPECT_EQ(Mode(SettingsFile()), 0600u);
    EXPECT_EQ(ReadText(m_config.PasswordFile()), "127.0.0.1:1:plant:quorvel:old\\:secret\n");
    EXPECT_EQ(Mode(m_config.PasswordFile()), 0600u);
    EXPECT_EQ(m_app->GetHistory()->GetStatus().GetText().find("secret"), std::string::npos);
}

TEST_F(HistoryPassword, AServiceNameAndThePasswordFileReachThePlantDatabase) {
    std::string reason;
    if (!CTempPostgres::IsInstalled(&reason)) {
        GTEST_SKIP() << reason;
    }
    CTempPostgres server;
    ASSERT_TRUE(server.Create()) << server.GetError();
    ASSERT_TRUE(server.Start()) << server.GetError();
    WriteText(m_config.Root() + "/pg_service.conf",
              "[plant]\nhost=127.0.0.1\nport=" + std::to_string(server.Port()) +
                  "\ndbname=postgres\nuser=" + CTempPostgres::kUser + "\n");
    const std::string url = "postgresql:///?service=plant";
    {
        // The server wants a password, and nothing gives it yet.
        CHistoryQuery query;
        EXPECT_FALSE(query.Open(url));
        EXPECT_NE(query.GetError().find("password"), std::string::npos) << query.GetError();
    }

    ASSERT_NO_FATAL_FAILURE(StartApp());
    WhenModal<CHistorySettingsDlg>([&](CHistorySettingsDlg* dlg) {
        dlg->GetServerButton()->setChecked(true);
        dlg->GetUrlEdit()->setText(QString::fromStdString(url));
        dlg->GetPasswordEdit()->setText(QString::fromLatin1(CTempPostgres::kPassword));
        dlg->accept();
    });
    m_app->OnHistorySettings();
    EXPECT_EQ(StoredTarget(), url);
    EXPECT_EQ(ReadText(SettingsFile()).find(CTempPostgres::kPassword), std::string::npos);
    EXPECT_EQ(ReadText(m_config.PasswordFile()), "127.0.0.1:" + std::to_string(server.Port()) +
                                                     ":postgres:" + CTempPostgres::kUser + ":" +
                                                     CTempPostgres::kPassword + "\n");

    // The new store opens on its own thread; until it has taken over the old one records.
    ASSERT_TRUE(m_app->GetHistory()->WaitIdle(30000)) << m_app->GetHistory()->GetStatus().GetText();
    auto* pDoc = static_cast<CQuorvelDoc*>(m_app->m_pNetTemplate->GetDocuments().front());
    m_app->AddToStatistics(pDoc->FindPress(3), FALSE);
    ASSERT_TRUE(WaitForLine());
    ASSERT_TRUE(m_app->GetHistory()->WaitIdle(30000)) << m_app->GetHistory()->GetStatus().GetText();
    const CHistoryStatus status = m_app->GetHistory()->GetStatus();
    EXPECT_EQ(status.m_server, CHistoryStatus::Server::online) << status.GetText();
    EXPECT_NE(status.GetText().find("service=plant"), std::string::npos) << status.GetText();
    CHistoryQuery query;
    ASSERT_TRUE(query.Open(url)) << query.GetError();
    std::vector<CHistoryReading> readings;
    CHistoryFilter filter;
    filter.m_nNodeID = 3;
    ASSERT_TRUE(query.Readings(filter, readings)) << query.GetError();
    EXPECT_FALSE(readings.empty());
}

} // namespace
