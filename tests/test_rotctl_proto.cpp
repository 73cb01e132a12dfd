// The NET rotctl protocol: a table of lines and the replies they get (plain and
// extended, the errors, the commands this rotator lacks), the handlers each
// line reaches, and the byte stream cut anywhere, with CR LF, over-long lines
// and a reply buffer that runs full.
#include "rotctl/rotctl_proto.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Fake {
    int rc = ROTCTL_OK;  // what every handler answers
    std::vector<std::string> calls;
    int seen = 0;
} fake;

int fake_set_pos(int client, double az, double el)
{
    char text[64];
    snprintf(text, sizeof text, "set %d %.3f %.3f", client, az, el);
    fake.calls.push_back(text);
    return fake.rc;
}
int fake_get_pos(int, double *az, double *el)
{
    fake.calls.push_back("get");
    *az = 123.456;
    *el = 7.0;
    return fake.rc;
}
int fake_stop(int)
{
    fake.calls.push_back("stop");
    return fake.rc;
}
int fake_park(int)
{
    fake.calls.push_back("park");
    return fake.rc;
}
void fake_seen(int)
{
    fake.seen++;
}

class RotctlProto : public testing::Test {
protected:
    void SetUp() override
    {
        fake = Fake();
        rotctl_handlers h = {fake_set_pos, fake_get_pos, fake_stop, fake_park, fake_seen};
        rotctl_set_handlers(&h);
    }
    void TearDown() override { rotctl_set_handlers(nullptr); }

    // Feeds `bytes` in pieces of `piece` bytes (0: whole); answers the replies,
    // with "<closed>" appended when the connection was to close.
    std::string feed(const std::string &bytes, size_t piece = 0, size_t room = 4096)
    {
        std::vector<char> buf(room);
        rotctl_out out = {buf.data(), room, 0, 0};
        rotctl_conn c;
        rotctl_conn_init(&c, 3);
        size_t step = piece ? piece : bytes.size() + 1;
        for (size_t at = 0; at < bytes.size(); at += step) {
            size_t n = bytes.size() - at < step ? bytes.size() - at : step;
            if (!rotctl_feed(&c, (const uint8_t *)bytes.data() + at, n, &out))
                return std::string(buf.data(), out.len) + "<closed>";
        }
        return std::string(buf.data(), out.len);
    }
};

struct Case {
    const char *in;
    const char *out;
    const char *call;  // the handler reached, or "" for none
};

const Case cases[] = {
    // Plain replies, as rotctld gives them.
    {"P 180 45\n", "RPRT 0\n", "set 3 180.000 45.000"},
    {"P 100.000000 30.000000\n", "RPRT 0\n", "set 3 100.000 30.000"},
    {"\\set_pos 1.5 2\n", "RPRT 0\n", "set 3 1.500 2.000"},
    {"P  -0.5e1\t+2.\n", "RPRT 0\n", "set 3 -5.000 2.000"},
    {"p\n", "123.46\n7.00\n", "get"},
    {"\\get_pos\n", "123.46\n7.00\n", "get"},
    {"S\n", "RPRT 0\n", "stop"},
    {"\\stop\n", "RPRT 0\n", "stop"},
    {"K\n", "RPRT 0\n", "park"},
    {"\\park\n", "RPRT 0\n", "park"},
    {"_\n", "Zendro ground station console, RCU2 rotator\n", ""},
    {"\\get_info\n", "Zendro ground station console, RCU2 rotator\n", ""},
    {"\\dump_state\n",
     "1\n2\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=90.000000\nsouth_zero=0\n"
     "rot_type=AzEl\ndone\n",
     ""},
    // Extended replies: named items, the separator, always RPRT.
    {"+p\n", "get_pos:\nAzimuth: 123.46\nElevation: 7.00\nRPRT 0\n", "get"},
    {";p\n", "get_pos:;Azimuth: 123.46;Elevation: 7.00;RPRT 0\n", "get"},
    {"|\\get_pos\n", "get_pos:|Azimuth: 123.46|Elevation: 7.00|RPRT 0\n", "get"},
    {"+P 10.5000 20.25\n", "set_pos: 10.5000 20.25\nRPRT 0\n", "set 3 10.500 20.250"},
    {";P 10 20\n", "set_pos: 10 20;RPRT 0\n", "set 3 10.000 20.000"},
    {"+S\n", "stop:\nRPRT 0\n", "stop"},
    {"+\\park\n", "park:\nRPRT 0\n", "park"},
    {";_\n", "get_info:;Info: Zendro ground station console, RCU2 rotator;RPRT 0\n", ""},
    {"+\\dump_state\n",
     "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 2\nMinimum Azimuth: 0.000000\n"
     "Maximum Azimuth: 360.000000\nMinimum Elevation: 0.000000\nMaximum Elevation: 90.000000\n"
     "South Zero: 0\nrot_type=AzEl\ndone\nRPRT 0\n",
     ""},
    // What this rotator lacks.
    {"M 2 5\n", "RPRT -11\n", ""},
    {"+\\move 2 5\n", "move: 2 5\nRPRT -11\n", ""},
    {"R 1\n", "RPRT -11\n", ""},
    {"\\reset 1\n", "RPRT -11\n", ""},
    {"C token value\n", "RPRT -11\n", ""},
    {"+\\set_conf a b\n", "set_conf: a b\nRPRT -11\n", ""},
    // Bad arguments: the handler is never reached.
    {"P 10\n", "RPRT -1\n", ""},
    {"P 10 20 30\n", "RPRT -1\n", ""},
    {"P\n", "RPRT -1\n", ""},
    {"+P 10\n", "set_pos: 10\nRPRT -1\n", ""},
    {"p extra\n", "RPRT -1\n", ""},
    {"pp\n", "RPRT -1\n", ""},
    {"P10 20\n", "RPRT -1\n", ""},
    {"M 2\n", "RPRT -1\n", ""},
    {"P nan 10\n", "RPRT -1\n", ""},
    {"P inf 10\n", "RPRT -1\n", ""},
    {"P 1e999 10\n", "RPRT -1\n", ""},
    {"P --5 10\n", "RPRT -1\n", ""},
    {"P 1,5 2,25\n", "RPRT 0\n", "set 3 1.500 2.250"},
    {"P 1,5,5 2\n", "RPRT -1\n", ""},
    {"P 1.5,5 2\n", "RPRT -1\n", ""},
    {"P 0x10 2\n", "RPRT -1\n", ""},
    {"P 5e 2\n", "RPRT -1\n", ""},
    {"P . 2\n", "RPRT -1\n", ""},
    {"P 10 20abc\n", "RPRT -1\n", ""},
    {"P 1234567890123456789012345678901234567890123456789012345678901234567 1\n", "RPRT -1\n", ""},
    // Not commands at all.
    {"X\n", "RPRT -8\n", ""},
    {"\\foo\n", "RPRT -8\n", ""},
    {"\\\n", "RPRT -8\n", ""},
    {"+\n", "RPRT -8\n", ""},
    {"+X\n", "RPRT -8\n", ""},
    {"\\set_posx 1 2\n", "RPRT -8\n", ""},
    {"\x01p\n", "RPRT -8\n", ""},
    {"p\xff\n", "RPRT -8\n", ""},
    {"\x7f\n", "RPRT -8\n", ""},
    // Line ends and blanks.
    {"p\r\n", "123.46\n7.00\n", "get"},
    {"  p  \n", "123.46\n7.00\n", "get"},
    {"\n", "", ""},
    {"   \t\r\n", "", ""},
    {"p", "", ""},  // no line end yet: nothing happens
    // Quitting.
    {"q\n", "<closed>", ""},
    {"Q\n", "<closed>", ""},
    {"+q\n", "<closed>", ""},
    {"p\nq\np\n", "123.46\n7.00\n<closed>", "get"},
};

TEST_F(RotctlProto, EachLineGetsHamlibsReplyAndReachesOnlyItsHandler)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        SetUp();
        EXPECT_EQ(feed(c.in), c.out);
        std::string calls = fake.calls.empty() ? "" : fake.calls[0];
        EXPECT_EQ(calls, c.call);
        EXPECT_LE(fake.calls.size(), 1u);
    }
}

TEST_F(RotctlProto, HandlerErrorsBecomeTheirRprtNumbers)
{
    struct {
        const char *in;
        int rc;
        const char *out;
    } rows[] = {
        {"p\n", ROTCTL_EIO, "RPRT -6\n"},
        {"+p\n", ROTCTL_EIO, "get_pos:\nRPRT -6\n"},
        {"P 10 20\n", ROTCTL_ERJCTED, "RPRT -9\n"},
        {";P 10 20\n", ROTCTL_EINVAL, "set_pos: 10 20;RPRT -1\n"},
        {"K\n", ROTCTL_ERJCTED, "RPRT -9\n"},
        {"S\n", ROTCTL_EIO, "RPRT -6\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.in);
        SetUp();
        fake.rc = row.rc;
        EXPECT_EQ(feed(row.in), row.out);
    }
    // Without handlers every command that needs the station is an I/O error.
    rotctl_set_handlers(nullptr);
    EXPECT_EQ(feed("p\nP 1 2\nS\nK\n"), "RPRT -6\nRPRT -6\nRPRT -6\nRPRT -6\n");
}

TEST_F(RotctlProto, TheStreamGivesTheSameRepliesCutAnywhere)
{
    const std::string in = "P 10 20\r\n+p\n\n;\\dump_state\r\nX\nM 1 2\n_\n";
    const std::string whole = feed(in);
    const int seen = fake.seen;
    EXPECT_EQ(seen, 6);
    for (size_t piece = 1; piece < in.size(); piece++) {
        SCOPED_TRACE(piece);
        SetUp();
        EXPECT_EQ(feed(in, piece), whole);
        EXPECT_EQ(fake.seen, seen);
    }
}

TEST_F(RotctlProto, ANulInsideALineIsBinaryInput)
{
    EXPECT_EQ(feed(std::string("p\0x\nP 1\0 2\np\n", 13)), "RPRT -8\nRPRT -8\n123.46\n7.00\n");
}

TEST_F(RotctlProto, ALineLongerThan256BytesIsAnsweredOnceAndSkipped)
{
    std::string longest = "P 1 2" + std::string(ROTCTL_LINE_MAX - 5, ' ');
    EXPECT_EQ(feed(longest + "\n"), "RPRT 0\n");
    SetUp();
    EXPECT_EQ(feed(longest + "\r\n"), "RPRT 0\n");
    SetUp();
    EXPECT_EQ(feed(longest + " \n"), "RPRT -8\n");
    SetUp();
    // Ten kilobytes without a line end: one error, then the next line is heard.
    EXPECT_EQ(feed(std::string(10000, 'p') + "\np\n", 333), "RPRT -8\n123.46\n7.00\n");
    EXPECT_TRUE(fake.calls.size() == 1);
}

TEST_F(RotctlProto, AReplyThatDoesNotFitClosesTheConnectionWithoutAHalfReply)
{
    // Room for two position replies (12 bytes each) and a half.
    EXPECT_EQ(feed("p\np\np\np\n", 0, 30), "123.46\n7.00\n123.46\n7.00\n<closed>");
}

}  // namespace
