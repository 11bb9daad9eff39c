// The harness's own pieces: text conversion for the W entry points, driver
// paths, load failures, the private Driver Manager files, and the databases
// made with the stand-in's admin tool.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(Harness, Utf16RoundTrip) {
  const std::string texts[] = {"", "select 1", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5",
                               "\xF0\x9F\x98\x80 outside the BMP"};
  for (const auto &t : texts) {
    auto w = harness::ToW(t);
    EXPECT_EQ(harness::FromW(w.data(), w.size()), t);
  }
  auto w = harness::ToW("\xF0\x9F\x98\x80");
  ASSERT_EQ(w.size(), 2u);  // a surrogate pair
  EXPECT_EQ(w[0], 0xD83D);
  EXPECT_EQ(w[1], 0xDE00);
}

TEST(Harness, DriverPathsAndVariants) {
  harness::Driver w(harness::DriverPath(harness::kUnicode, harness::kFake));
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_TRUE(w.unicode());
  EXPECT_NE(w.path().find("/lib/kvd7r22xw_fake.so"), std::string::npos);
  harness::Driver a(harness::DriverPath(harness::kAnsi, harness::kReal));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_FALSE(a.unicode());
  EXPECT_EQ(a.Sym("ORA_Register"), nullptr);  // internal names stay hidden

  harness::Driver none("/nonexistent/kvd7r22xw.so");
  EXPECT_FALSE(none.ok());
  EXPECT_FALSE(none.error().empty());
}

std::string Slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Harness, DmInitWritesPrivateFilesAndEnvironment) {
  const auto &files = harness::DmInit({{"extra_dsn", harness::kDmFakeAnsi, {{"UID", "scott"}}}});
  EXPECT_STREQ(std::getenv("ODBCSYSINI"), files.dir.c_str());
  EXPECT_STREQ(std::getenv("ODBCINI"), files.odbcini.c_str());
  std::string inst = Slurp(files.odbcinst), ini = Slurp(files.odbcini);
  EXPECT_NE(inst.find("Driver = " + harness::DriverPath(harness::kUnicode, harness::kFake)), std::string::npos);
  EXPECT_NE(inst.find("Threading = 0"), std::string::npos);
  EXPECT_NE(ini.find("[kvd_fake_w]"), std::string::npos);
  EXPECT_NE(ini.find("[extra_dsn]\nDriver = KVD Fake ANSI\nUID = scott"), std::string::npos);
  // A later call keeps the directory and rewrites the DSNs.
  EXPECT_EQ(harness::DmInit().dir, files.dir);
  EXPECT_EQ(Slurp(files.odbcini).find("extra_dsn"), std::string::npos);
}

// What the admin tool prints for one statement run as scott.
std::string AdminSql(const std::string &db, const std::string &sql, const std::string &password = "tiger") {
  const std::string cmd = "'" + std::string(KVD_BUILD_DIR) + "/bin/ocilite-admin' sql '" + db + "' scott " + password + " \"" + sql + "\" 2>&1";
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Databases asked for again are copies of the one made first (here, or by
// any test program of the build before): each must still be the caller's
// own, hold what its statements made, and never stand in for other
// statements.
TEST(Harness, AdminDatabasesAskedForAgainAreFreshCopies) {
  const std::vector<std::string> made = {"create table t (n number)", "insert into t values (1)"};
  const std::string a = harness::AdminDatabase("copies_a", made);
  const std::string b = harness::AdminDatabase("copies_b", made);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  ASSERT_NE(a, b);
  EXPECT_NE(AdminSql(a, "insert into t values (2)").find("1 row(s)"), std::string::npos);
  EXPECT_NE(AdminSql(a, "select count(*) from t").find("\n2\n"), std::string::npos) << AdminSql(a, "select count(*) from t");
  EXPECT_NE(AdminSql(b, "select count(*) from t").find("\n1\n"), std::string::npos) << AdminSql(b, "select count(*) from t");
  // Asked for again under a name already used: the old one is replaced by
  // the database as made, not as the test left it.
  const std::string again = harness::AdminDatabase("copies_a", made);
  EXPECT_EQ(again, a);
  EXPECT_NE(AdminSql(a, "select count(*) from t").find("\n1\n"), std::string::npos) << AdminSql(a, "select count(*) from t");
  // Other statements, another database.
  const std::string c = harness::AdminDatabase("copies_c", {"create table t (n number)"});
  ASSERT_FALSE(c.empty());
  EXPECT_NE(AdminSql(c, "select count(*) from t").find("\n0\n"), std::string::npos) << AdminSql(c, "select count(*) from t");
}

// A kept database stands for every step that made it, the fixed ones too:
// scott with another password is another database. And a kept folder that
// lost files (a newer build's program clears it while this one copies)
// yields no copy with files missing: the database is made again.
TEST(Harness, KeptAdminDatabasesFollowEveryStepAndAreNeverCopiedInPart) {
  const std::vector<std::string> made = {"create table kept_probe (n number)", "insert into kept_probe values (7)"};
  const std::vector<harness::AdminStep> tiger = harness::AdminSteps(made);
  std::vector<harness::AdminStep> lion = tiger;
  for (auto &step : lion)
    if (step.args.rfind("scott tiger", 0) == 0) step.args.replace(6, 5, "lion");
  const std::string count = "select count(*) from kept_probe";
  const std::string a = harness::AdminDatabaseOfSteps("steps_tiger", tiger);
  const std::string b = harness::AdminDatabaseOfSteps("steps_lion", lion);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(AdminSql(a, count).find("\n1\n"), std::string::npos) << AdminSql(a, count);
  EXPECT_NE(AdminSql(b, count, "lion").find("\n1\n"), std::string::npos) << AdminSql(b, count, "lion");

  const std::string kept = harness::KeptAdminDatabase(tiger);
  ASSERT_TRUE(std::filesystem::is_directory(kept)) << kept;
  ASSERT_TRUE(std::filesystem::remove(kept + "/SCOTT.db"));
  const std::string c = harness::AdminDatabaseOfSteps("steps_partial", tiger);
  ASSERT_FALSE(c.empty());
  EXPECT_NE(AdminSql(c, count).find("\n1\n"), std::string::npos) << AdminSql(c, count);
  // Made again in its place, whole.
  const std::string d = harness::AdminDatabaseOfSteps("steps_again", tiger);
  EXPECT_TRUE(std::filesystem::exists(kept + "/SCOTT.db"));
  EXPECT_NE(AdminSql(d, count).find("\n1\n"), std::string::npos) << AdminSql(d, count);
}

}  // namespace
