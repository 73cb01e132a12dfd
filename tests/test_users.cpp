// The users file: its lines, its writers (atomic, mode 0600), the refusal of a
// file others may read, the password check and the account commands.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "app/accounts.h"
#include "auth/users.h"
#include "tests/scratch_folder.h"

class Users : public ::testing::Test {
protected:
    char dir[32] = "/tmp/zendro-users-XXXXXX";
    std::string log_path, file;
    void SetUp() override
    {
        ASSERT_TRUE(users_crypto_init());
        log_path = scratch_open(dir);
        file = std::string(dir) + "/Users.cfg";
        users_reset();
    }
    void TearDown() override
    {
        users_reset();
        scratch_close(dir);
    }
    // Runs an account command with `input` on its standard input; answers its exit code.
    int run(std::initializer_list<const char *> args, const char *input, std::string *said = nullptr)
    {
        std::vector<char *> argv = {(char *)"zendro"};
        for (const char *a : args)
            argv.push_back((char *)a);
        FILE *in = tmpfile(), *out = tmpfile();
        fputs(input, in);
        rewind(in);
        int code = -1;
        EXPECT_TRUE(accounts_run((int)argv.size(), argv.data(), in, out, out, &code));
        rewind(out);
        char text[512] = "";
        size_t n = fread(text, 1, sizeof text - 1, out);
        text[n] = 0;
        if (said)
            *said = text;
        fclose(in);
        fclose(out);
        return code;
    }
};

TEST_F(Users, AccountCommandsWriteAFileOnlyTheOwnerReadsAndTheCheckKnowsTheRoles)
{
    EXPECT_EQ(run({"--passwd", "alice", "--users", file.c_str()}, "correct horse\n"), 0);
    EXPECT_EQ(run({"--passwd", "bob", "--role", "viewer", "--users", file.c_str()}, "battery staple\n"), 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(file_text(file + ".new"), "<missing>");
    std::string text = file_text(file);
    EXPECT_EQ(text.find("correct"), std::string::npos) << "no password in the clear";
    EXPECT_NE(text.find("alice:operator:$argon2id$"), std::string::npos) << text;
    ASSERT_EQ(users_load(file.c_str()), 2);
    EXPECT_EQ(users_check("alice", "correct horse"), USERS_OPERATOR);
    EXPECT_EQ(users_check("bob", "battery staple"), USERS_VIEWER);
    EXPECT_EQ(users_check("alice", "battery staple"), USERS_NONE);
    EXPECT_EQ(users_check("carol", "correct horse"), USERS_NONE);
    // A new password replaces the old one; a deleted user is gone, the other stays.
    EXPECT_EQ(run({"--passwd", "alice", "--users", file.c_str()}, "another secret\n"), 0);
    EXPECT_EQ(run({"--delete-user", "bob", "--users", file.c_str()}, ""), 0);
    ASSERT_EQ(users_load(file.c_str()), 1);
    EXPECT_EQ(users_check("alice", "another secret"), USERS_OPERATOR);
    EXPECT_EQ(users_check("alice", "correct horse"), USERS_NONE);
    EXPECT_EQ(users_check("bob", "battery staple"), USERS_NONE);
}

TEST_F(Users, AccountCommandsRefuseWhatTheyCannotDo)
{
    struct {
        std::initializer_list<const char *> args;
        const char *input, *said;
    } cases[] = {
        {{"--passwd", "alice", "--users", file.c_str()}, "short\n", "10 to"},
        {{"--passwd", "alice", "--users", file.c_str()}, "", "no password"},
        {{"--passwd", "al:ice", "--users", file.c_str()}, "long enough pw\n", "a name is"},
        {{"--passwd", "alice", "--role", "admin", "--users", file.c_str()}, "long enough pw\n", "unknown option"},
        {{"--passwd"}, "", "name is missing"},
        {{"--delete-user", "nobody", "--users", file.c_str()}, "", "has no user"},
    };
    for (auto &c : cases) {
        std::string said;
        EXPECT_EQ(run(c.args, c.input, &said), 1) << c.said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
    EXPECT_EQ(file_text(file), "<missing>");
    char *plain[] = {(char *)"zendro", (char *)"/W8080"};
    int code;
    EXPECT_FALSE(accounts_run(2, plain, stdin, stdout, stderr, &code));
}

TEST_F(Users, AFileOthersMayReadIsRefusedWithALogLine)
{
    ASSERT_EQ(run({"--passwd", "alice", "--users", file.c_str()}, "correct horse\n"), 0);
    for (mode_t mode : {0640, 0604, 0620, 0602}) {
        chmod(file.c_str(), mode);
        EXPECT_EQ(users_load(file.c_str()), 0) << std::oct << mode;
        EXPECT_EQ(users_check("alice", "correct horse"), USERS_NONE);
        EXPECT_NE(scratch_log_taken(log_path).find("AUTH: soubor uzivatelu"), std::string::npos);
    }
    chmod(file.c_str(), 0400);
    EXPECT_EQ(users_load(file.c_str()), 1);
}

TEST(UsersParse, TakesGoodLinesAndCountsTheRest)
{
    const char hash[] = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaA";
    std::string text = std::string("# comment\n\nok:viewer:") + hash + "\r\n" + "bad name:viewer:" + hash +
                       "\n" + "x:root:" + hash + "\n" + "y:operator:plain\n" + "z:operator\n" + "w:operator:" + hash;
    users_entry e[4];
    int bad = 0;
    ASSERT_EQ(users_parse(text.data(), text.size(), e, 4, &bad), 2);
    EXPECT_EQ(bad, 4);
    EXPECT_STREQ(e[0].name, "ok");
    EXPECT_EQ(e[0].role, USERS_VIEWER);
    EXPECT_STREQ(e[0].hash, hash);
    EXPECT_STREQ(e[1].name, "w");
}
