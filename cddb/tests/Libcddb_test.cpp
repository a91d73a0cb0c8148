// Our CD database client beside libcddb, against the same loopback server:
// the same command lines for the same table of contents, the same disc id
// (also libdiscid's), and the same fields from the same entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cddb/client/NetworkTagProvider.h"
#include "testing/cddb/LoopbackCddbServer.h"
#include "testing/support/CdPeers.h"
#include "testing/support/OutsideTools.h"

using cddbtest::LoopbackCddbServer;

namespace {

struct Toc {
    std::vector<std::int32_t> offsets;
    std::int32_t length;
};

// What libcddb printed for a query and a read of toc on server; fails the
// test when the peer did not succeed.
std::string RunPeer(const LoopbackCddbServer& server, const Toc& toc)
{
    std::vector<std::string> argv{QLN_LIBCDDB_PEER, std::to_string(server.Port()), std::to_string(toc.length)};
    for (std::int32_t offset : toc.offsets)
        argv.push_back(std::to_string(offset));
    return qlntest::RunToolOk(argv).out;
}

// Our query and a read of its first match, as the peer prints them.
std::string RunOurs(const LoopbackCddbServer& server, const Toc& toc)
{
    FreeDBSettings settings;
    settings.serverHost = KString(server.Address().c_str());
    NetworkTagProvider provider(settings);
    std::vector<MatchEntry> matches;
    bool multiple = false;
    EXPECT_EQ(0, provider.Query(toc.offsets, toc.length, &matches, &multiple));
    if (matches.empty())
        return "";
    DiscEntry entry;
    EXPECT_EQ(0, provider.Read(matches[0].category, matches[0].discId, &entry));
    std::string out = "category=" + entry.category.ToUtf8() + "\ndiscid=" + entry.discId.ToUtf8() +
                      "\nartist=" + entry.artist.ToUtf8() + "\ntitle=" + entry.title.ToUtf8() +
                      "\ngenre=" + entry.genre.ToUtf8() + "\nyear=" + std::to_string(entry.year) +
                      "\next=" + entry.extendedInfo.ToUtf8() + "\nlength=" + std::to_string(entry.discLength) +
                      "\nrevision=" + std::to_string(entry.revision) + "\n";
    for (std::size_t i = 0; i < entry.tracks.size(); ++i) {
        const TrackEntry& t = entry.tracks[i];
        const std::string n = "track" + std::to_string(i);
        // A host reads a track without an artist of its own with the disc's.
        const KString& artist = t.artist.IsEmpty() ? entry.artist : t.artist;
        out += n + ".offset=" + std::to_string(t.frameOffset) + "\n" + n + ".artist=" + artist.ToUtf8() + "\n" + n +
               ".title=" + t.title.ToUtf8() + "\n" + n + ".ext=" + t.extendedInfo.ToUtf8() + "\n";
    }
    return out;
}

// A command line with each run of blanks as one blank.
std::string Collapsed(std::string line)
{
    line.erase(std::unique(line.begin(), line.end(), [](char a, char b) { return a == ' ' && b == ' '; }), line.end());
    return line;
}

std::string EntryFor(const Toc& toc, const std::string& fields)
{
    std::string entry = "# xmcd\r\n#\r\n# Track frame offsets:\r\n";
    for (std::int32_t o : toc.offsets)
        entry += "#\t" + std::to_string(o) + "\r\n";
    return entry + "#\r\n# Disc length: " + std::to_string(toc.length) + " seconds\r\n#\r\n# Revision: 4\r\n" +
           "# Submitted via: loopback 1.0\r\n#\r\n" + fields;
}

TEST(Libcddb, SameCommandLinesAndDiscIds)
{
    QLN_REQUIRE_PYTHON_MODULES("libdiscid");
    std::vector<Toc> tocs = {
            {{150, 21052}, 2000},
            {{150}, 300},
            {{182, 30000, 60000}, 1000},  // the first track after the pregap
            {{150, 14822, 27210, 43050, 58270, 70860}, 2902},
    };
    Toc many{{}, 0};
    for (int i = 0; i < 99; ++i)
        many.offsets.push_back(150 + i * 2250);
    many.length = (150 + 99 * 2250) / 75 + 10;
    tocs.push_back(many);

    for (const Toc& toc : tocs) {
        LoopbackCddbServer theirs;
        theirs.entry = EntryFor(toc, "DTITLE=A / B\r\n");
        theirs.Start();
        RunPeer(theirs, toc);
        LoopbackCddbServer ours;
        ours.entry = theirs.entry;
        ours.Start();
        RunOurs(ours, toc);

        // libcddb computes the disc id itself and sends no discid command;
        // the rest must be the same lines, up to runs of blanks (libcddb
        // puts two before the disc length).
        std::vector<std::string> peerLines = theirs.Lines();
        std::vector<std::string> ourLines;
        for (const std::string& line : ours.Lines()) {
            if (line.rfind("discid ", 0) != 0)
                ourLines.push_back(line);
        }
        // One connection each for our query and read, one for both of libcddb's.
        ASSERT_EQ(6u, ourLines.size());
        ASSERT_EQ(4u, peerLines.size());
        const std::vector<std::string> ourQuery(ourLines.begin(), ourLines.begin() + 3);
        const std::vector<std::string> ourRead = {ourLines[3], ourLines[4], ourLines[5]};
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(Collapsed(peerLines[i]), ourQuery[i]) << toc.offsets.size() << " tracks";
        EXPECT_EQ(ourQuery[0], ourRead[0]);
        EXPECT_EQ(ourQuery[1], ourRead[1]);
        EXPECT_EQ(peerLines[3], ourRead[2]);

        const std::string id = cddbtest::Words(ourQuery[2]).at(2);
        EXPECT_EQ(qlntest::LibdiscidFreedbId({toc.offsets.begin(), toc.offsets.end()}, toc.length * 75, 0), id);
    }
}

TEST(Libcddb, SameFieldsFromTheSameEntry)
{
    // Where the two differ on purpose, the entries keep out of the way:
    // libcddb takes the category as the genre of an entry without a DGENRE
    // line, and the whole disc title as the artist when it has no " / ",
    // which we leave empty; it does not decode the xmcd escapes either.
    const Toc toc{{150, 21052, 40000}, 2520};
    const std::string id = cddbtest::DiscIdOf(cddbtest::Words("3 150 21052 40000 2520"), 0);
    const std::vector<std::string> entries = {
            // every field, continuation lines inside words, UTF-8 text
            "DISCID=" + id +
                    "\r\nDTITLE=Ensemble Zürich / Sympho\r\nDTITLE=nie Nr. 5\r\nDYEAR=1999\r\n"
                    "DGENRE=Klassik\r\nTTITLE0=Allegro con brio\r\nTTITLE1=Andante con \r\nTTITLE1=moto\r\n"
                    "TTITLE2=Solist / Scherzo 日本\r\nEXTD=Live recording, \r\nEXTD=1999\r\nEXTT0=First\r\nEXTT1=\r\n"
                    "EXTT2=Third\r\nPLAYORDER=\r\n",
            // empty fields, tracks without titles
            "DISCID=" + id + "\r\nDTITLE=Artist / Album\r\nDYEAR=\r\nDGENRE=\r\nTTITLE1=Only the second\r\n",
            // a track artist on the first track only, the disc artist for the rest
            "DISCID=" + id +
                    "\r\nDTITLE=Various / Mix\r\nDGENRE=Pop\r\nTTITLE0=Band / Song\r\nTTITLE1=Song 2\r\nTTITLE2=Song "
                    "3\r\n",
    };
    for (const std::string& fields : entries) {
        LoopbackCddbServer theirs;
        theirs.category = "classical";
        theirs.entry = EntryFor(toc, fields);
        theirs.Start();
        const std::string peer = RunPeer(theirs, toc);
        LoopbackCddbServer ours;
        ours.category = theirs.category;
        ours.entry = theirs.entry;
        ours.Start();
        EXPECT_EQ(peer, RunOurs(ours, toc)) << fields;
    }
}

}  // namespace
