// Reading on several threads gives what reading on one gives: the same model to the byte, the
// same messages in the same order on the calling thread, the same failures, the libraries opened
// in the same order. Parts are made tiny (vakSetReadPartBytes) so that small texts are cut at
// every line that may begin a part, and each text is read from memory and from a file.
#include "common.h"
#include "model_bytes.h"
#include "parts.h"
#include "support.h"
#include "vak.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using vaktest::modelBytes;

// The library every fixture may name, and one that names a texture.
const char kLibrary[] = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

// What one read gives: the model's bytes (empty when it failed), the messages and the libraries
// asked for.
struct Outcome {
    std::string bytes;
    std::vector<vaktest::Messages::Message> messages;
    std::vector<std::string> asked;
};

// Reads text on threads threads with parts of partBytes bytes: from memory, beside m.mtl
// served by the file opener, or, where path is given, from that file on disk.
Outcome readWith(const std::string& text, unsigned threads, uint64_t partBytes,
                 const std::string& path = "") {
    vakSetReadThreads(threads);
    vakSetReadPartBytes(partBytes);
    Outcome outcome;
    {
        std::map<std::string, std::string> library = {{"m.mtl", kLibrary}};
        std::unique_ptr<vaktest::MemoryFiles> files;
        if (path.empty())
            files.reset(new vaktest::MemoryFiles(library));
        vaktest::Messages messages;
        Model* model = path.empty() ? vakReadOBJFromMemory(text.data(), text.size(), "m.obj")
                                    : vakReadOBJ(path.c_str());
        if (model) {
            outcome.bytes = modelBytes(model);
            vakFreeModel(model);
        }
        outcome.messages = messages.received;
        if (files)
            outcome.asked = files->asked;
    }
    vakSetReadThreads(1);
    vakSetReadPartBytes(0);
    return outcome;
}

// Expects a read on threads to have given what the one-thread read gave.
void expectSameOutcome(const Outcome& many, const Outcome& one) {
    EXPECT_TRUE(many.bytes == one.bytes);
    EXPECT_EQ(many.messages, one.messages);
    EXPECT_EQ(many.asked, one.asked);
}

class ReadThreads : public vaktest::TempDir {
  protected:
    // Expects every read of text on several threads, with parts of several sizes, from memory
    // and from a file, to give what the one-thread read gives.
    void expectSameOnThreads(const std::string& text) {
        write("m.mtl", kLibrary);
        std::string file = write("t.obj", text);
        for (const std::string& path : {std::string(), file}) {
            SCOPED_TRACE(path.empty() ? "from memory" : "from a file");
            Outcome one = readWith(text, 1, 0, path);
            for (unsigned threads : {2u, 3u, 8u})
                for (uint64_t bytes : {1u, 5u, 40u}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads, parts of " +
                                 std::to_string(bytes) + " bytes");
                    expectSameOutcome(readWith(text, threads, bytes, path), one);
                    if (HasFailure())
                        return;
                }
        }
    }
};

// Files with everything a part's counting keeps and its filling stores, and with what makes a
// line end no place to cut or a part fall back to the calling thread.
TEST_F(ReadThreads, FixturesReadAsOnOneThread) {
    const std::string kTexts[] = {
        // Triangles and polygons of every form, groups, materials, objects and smoothing.
        "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
        "g a\nusemtl red\nf 1 2 3\nf 1/1 2/2 3/1 4/2\ng b\nusemtl blue\no thing\ns 1\n"
        "f 1//1 2//1 3//1\nf 1/1/1 2/2/1 3/1/1 4/2/1\ns off\ng a\nf -4 -3 -2 -1\n",
        // A concave polygon, shaped by ear clipping, and faces naming vertices read later.
        "f 1 2 3 4 5 6\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 1 1 0\nv 0 2 0\nv -1 1 0\nf 6 5 4\n",
        // Indices that name no element, lines and points, vp, comments and blank lines.
        "v 0 0 0\nv 1 0 0\nf 1 2 9\nl 1 2\nl 1/1 2/1\np 1 2\n# a comment\n\n  \nvp 1 2\n"
        "f 1 2 -5\np 7\n",
        // Vertex colours on some lines only, and a colour of words that are no numbers.
        "v 0 0 0 1 0 0\nv 1 0 0\nv 1 1 0 0 1 0\nv 0 1 0 x y z\nf 1 2 3 4\n",
        // A vector line whose numbers go on into the next line, and one ending in a word.
        "v 1 2\n3\nv 4 5 6\nf 1 2 2\nv 1 2 3 g b\nf 1 2 3\n",
        // Continued lines, CRLF line ends and a byte-order mark.
        "\xEF\xBB\xBFv 0 0 0\r\nv 1 0 \\\n0\r\nv 1 1 0\\\r\nf 1 2 3\r\ng x\\\nf 1 2 3\r\n",
        // The same, each line end with one more \r before it, as text mode writes it on Windows.
        "\xEF\xBB\xBFv 0 0 0\r\r\nv 1 0 \\\r\n0\r\r\nv 1 1 0\\\r\r\nf 1 2 3\r\r\ng x\\\r\n"
        "f 1 2 3\r\r\nv 1\r\r\r\nf 1 2 3\r\n",
        // Long words, longer than the word buffer, as keywords and names.
        "g " + std::string(200, 'a') + "\nv 0 0 0\n" + std::string(300, 'v') +
            "\nf 1 1 1\nusemtl " + std::string(150, 'r') + "\nf 1 1 1\n",
        // The libraries named in turns, one that is missing, and a usemtl of a missing material.
        "mtllib m.mtl\nusemtl red\nv 0 0 0\nf 1 1 1\nmtllib none.mtl\nusemtl green\nf 1 1 1\n"
        "mtllib m.mtl\nusemtl blue\nf 1 1 1\n",
        // A face keyword that ends its line, alone or inside a word after a number, takes the next
        // line's first word for its corner.
        "v 0 0 0\nm\nff\nf 1 1 1\nf g f\ng a\nf 1 1 1\nf 1 f\n\n\nv 1 1 1\n",
        "v 0 0 0\nf\ng 1f\ng a\nf 1 1 1/1f\nv 1 1 1\nf 1\n2 3f\ng b\n",
        // No line end at the end, and a text of statements the reader ignores.
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3",
        "usemap x\nmaplib y\nmg 1\ncstype bezier\nctech cparm 1\n",
    };
    for (const std::string& text : kTexts) {
        SCOPED_TRACE("\"" + text + "\"");
        expectSameOnThreads(text);
        if (HasFailure())
            return;
    }
}

// An unknown v token fails the read, with the message of the one-thread read and after the
// libraries it read first; a part whose counting meets it leaves the rest to the calling thread.
TEST_F(ReadThreads, FailuresAreTheOneThreadReadsFailures) {
    std::string text = "mtllib none.mtl\nv 0 0 0\nf 1 1 1\nvx 1 2 3\nf 1 1 1\n";
    Outcome one = readWith(text, 1, 0);
    ASSERT_EQ(one.bytes, "");
    ASSERT_EQ(one.messages.back().text, "vakFirstPass(): Unknown token \"vx\".\n");
    expectSameOnThreads(text);
}

// Random texts of the statements that matter at part boundaries, cut everywhere.
TEST_F(ReadThreads, RandomTextsReadAsOnOneThread) {
    const char* const kPieces[] = {"mtllib m.mtl\n",
                                   "usemtl red\n",
                                   "usemtl blue\n",
                                   "usemtl\n",
                                   "g a\n",
                                   "g\n",
                                   "g a b\n",
                                   "o x\n",
                                   "o y\n",
                                   "s 1\n",
                                   "s off\n",
                                   "v 1 2 3\n",
                                   "v 1 2   \n",
                                   "v 4\n",
                                   "3 4 5\n",
                                   "-1 2\n",
                                   "vn 0 0 1\n",
                                   "vt 0.5 1\n",
                                   "vt 1  \n",
                                   "f 1 2 3\n",
                                   "f 1/1 2/1 3/1\n",
                                   "f 1//1 2//1 3//1\n",
                                   "f -1 -2 -3 -4\n",
                                   "f 1 2 3 4 5\n",
                                   "f 1 2\n",
                                   "v 1 1 1 0.5 0.5 0.5\n",
                                   "v 1 1 1 0.5\n",
                                   "l 1 2 3\n",
                                   "p 1 -1\n",
                                   "# c\n",
                                   "\n",
                                   "v 1 2 3 g b\n",
                                   "v 1 2 \\\n",
                                   "f 1 2 \\\r\n",
                                   "v 1 2 3\r\n",
                                   "vp 1\n",
                                   "inf\n",
                                   "nan 1\n"};
    std::mt19937 random(27);
    for (int round = 0; round < 300; round++) {
        std::string text = vaktest::randomText(random, kPieces, 24);
        SCOPED_TRACE("round " + std::to_string(round) + ": \"" + text + "\"");
        Outcome one = readWith(text, 1, 0);
        for (uint64_t bytes : {1u, 9u})
            expectSameOutcome(readWith(text, 4, bytes), one);
        if (HasFailure())
            return;
    }
}

// A text long enough to be cut at the default part size, read on threads as on one: parts of
// up to 4 MB, many of them, and the read's progress counts up to its total.
TEST_F(ReadThreads, LargeTextsReadAsOnOneThread) {
    std::string text = "mtllib m.mtl\n";
    std::mt19937 random(4);
    for (int i = 0; text.size() < 3 * vak::kPartBytes; i++) {
        text += "v " + std::to_string(random() % 1000) + " " + std::to_string(i) + " 0.5\n";
        text += "vt 0." + std::to_string(random() % 100) + " 1\nvn 0 0 1\n";
        if (i >= 2)
            text += "f -1/-1/-1 -2/-2/-2 -3/-3/-3\n";
        if (i % 10000 == 0)
            text += "g g" + std::to_string(i % 3) + "\nusemtl " + (i % 2 ? "red" : "blue") + "\n";
        if (i % 7777 == 0)
            text += "o part" + std::to_string(i % 5) + "\ns " + std::to_string(i % 3) + "\n";
    }
    Outcome one = readWith(text, 1, 0);
    for (unsigned threads : {2u, 0u}) {
        vakSetReadThreads(threads);
        std::vector<std::pair<uint64_t, uint64_t>> reports;
        auto report = [](uint64_t done, uint64_t total, void* context) {
            ((std::vector<std::pair<uint64_t, uint64_t>>*)context)->push_back({done, total});
            return true;
        };
        vakSetProgressHandler(report, &reports);
        vaktest::MemoryFiles files(std::map<std::string, std::string>{{"m.mtl", kLibrary}});
        Model* model = vakReadOBJFromMemory(text.data(), text.size(), "m.obj");
        vakSetProgressHandler(nullptr, nullptr);
        vakSetReadThreads(1);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(modelBytes(model) == one.bytes);
        vakFreeModel(model);
        ASSERT_FALSE(reports.empty());
        for (size_t i = 0; i < reports.size(); i++) {
            EXPECT_LE(reports[i].first, reports[i].second);
            EXPECT_GE(reports[i].first, i > 0 ? reports[i - 1].first : 0);
        }
        EXPECT_EQ(reports.back().first, reports.back().second);
    }
}

// A cancel during a read on threads fails it as on one thread, with nothing left allocated (the
// sanitizer build checks that).
TEST_F(ReadThreads, ACancelEndsTheReadOnEveryThread) {
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += "v 1 2 3\nf -1 -1 -1\n";
    vakSetReadThreads(4);
    vakSetReadPartBytes(4096);
    auto cancel = [](uint64_t done, uint64_t, void*) { return done == 0; };
    vakSetProgressHandler(cancel, nullptr);
    vaktest::Messages messages;
    Model* model = vakReadOBJFromMemory(text.data(), text.size(), "m.obj");
    vakSetProgressHandler(nullptr, nullptr);
    vakSetReadThreads(1);
    vakSetReadPartBytes(0);
    EXPECT_EQ(model, nullptr);
    ASSERT_EQ(messages.received.size(), 1u);
    EXPECT_EQ(messages.received[0].text, "vakReadOBJFromMemory() failed: cancelled.\n");
}

// Memory that runs out anywhere in a read on threads, in a part's work or the calling thread's,
// gives the one-thread read's model, the part then read again on the calling thread, or fails
// the read with the memory failure alone, with nothing left allocated (the sanitizer build checks
// that).
TEST_F(ReadThreads, MemoryRunningOutGivesTheModelOrTheFailure) {
    std::string text = "mtllib m.mtl\nv 0 0 0 1 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng a\nusemtl red\n"
                       "f 1 2 3 4\no b\ns 1\nl 1 2\np 3\nf -1 -2 -3\ng b\nusemtl blue\nf 4 3 2 1\n";
    Outcome one = readWith(text, 1, 0);
    // Past the read's last allocation, every read completes.
    for (uint64_t n = 1; n <= 400 && !HasFailure(); n++) {
        SCOPED_TRACE(n);
        vakFailAllocation(n);
        Outcome many = readWith(text, 4, 5);
        vakFailAllocation(0);
        if (!many.bytes.empty()) {
            EXPECT_TRUE(many.bytes == one.bytes);
        } else {
            ASSERT_EQ(many.messages.size(), 1u);
            EXPECT_EQ(many.messages[0].text.rfind("vakAlloc() failed: out of memory", 0), 0u);
        }
    }
}

// The parts begin only where a line may begin one, and the cuts cover the text in order.
TEST(CutText, PartsBeginOnlyAtLinesThatBeginAStatement) {
    const struct {
        const char* text;
        std::vector<uint64_t> cuts;
    } kCases[] = {
        {"v 1\nv 2\nf 1\n", {0, 4, 8, 12}},
        // A number, a continued line, a line in a "\r\n" continued, a blank line.
        {"v 1\n2\nv 3\n", {0, 6, 10}},
        {"v 1\\\nv 2\nv 3\nv 4\n", {0, 13, 17}},
        {"v 1\\\r\nv 2\r\nv 3\nv 4\n", {0, 15, 19}},
        // A blank line, and a line ending in a face keyword, whose first corner is the next word.
        {"v 1\n\nv 2\n", {0, 9}},
        {"x\nf\nv 2\n", {0, 8}},
        {"x\nff \r\nv 2\nff 1\nv 3\n", {0, 11, 16, 20}},
        {"x\nf 1 f\nv 2\n", {0, 12}},
        // A face keyword inside a word, after the number a corner took from it.
        {"x\nf\ng 1f\ng 2\n", {0, 13}},
        {"x\ns off\nv 1\n", {0, 12}},
        {"f 1\ng a\nusemtl b\no c\ns 1\nl 1\np 1\n# x\nmtllib d\n",
         {0, 4, 8, 17, 21, 25, 29, 33, 37, 46}},
        {"x 1\ninf\nnan\n 1\n", {0, 15}},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.text);
        vakSetReadPartBytes(1);
        std::string text = each.text;
        EXPECT_EQ(vak::cutText(vak::Source(text.data(), text.size()), text.size(), 2), each.cuts);
        vakSetReadPartBytes(0);
    }
}

} // namespace
