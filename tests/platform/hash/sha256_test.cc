/*
 * Tests SHA-256 through the one-shot sha256 and sha256Hex, the incremental Sha256 hasher, and
 * sha256OfFile for descriptors and paths. Every expectation comes from the kKnownAnswers table of
 * fixed digests. The hasher cases rely on finish returning the digest and resetting the hasher for
 * reuse, and on a moved-to hasher keeping the data already fed.
 */
#include "platform/hash/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/hash/hex.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

struct KnownAnswer {
  std::string input;
  std::string hex;
};

// Inputs span no bytes, one block, two blocks and a million bytes, so padding and multi-block
// processing are both exercised.
const KnownAnswer kKnownAnswers[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, KnownAnswers) {
  for (const KnownAnswer& k : kKnownAnswers) {
    EXPECT_EQ(sha256Hex(k.input), k.hex) << k.input.size() << " bytes";
    EXPECT_EQ(toHex(sha256(std::as_bytes(std::span(k.input.data(), k.input.size())))), k.hex);
  }
}

TEST(Sha256Test, IncrementalMatchesOneShotAtEverySplit) {
  const std::string input = kKnownAnswers[2].input;
  // One hasher serves every split, which works only because finish starts it over after each
  // digest.
  Sha256 hasher;
  for (std::size_t split = 0; split <= input.size(); ++split) {
    // Split 0 feeds an empty first piece and the last split feeds an empty second piece, so empty
    // updates are covered too.
    hasher.update(std::string_view(input).substr(0, split));
    hasher.update(std::string_view(input).substr(split));
    ASSERT_EQ(toHex(hasher.finish()), kKnownAnswers[2].hex) << "split at " << split;
  }
}

TEST(Sha256Test, FinishStartsOver) {
  Sha256 hasher;
  // These two bytes are discarded by the finish that follows; otherwise the next digest would
  // cover "ababc".
  hasher.update("ab");
  (void)hasher.finish();
  hasher.update("abc");
  EXPECT_EQ(toHex(hasher.finish()), kKnownAnswers[1].hex);
  // A finish with no update in between yields the digest of empty input.
  EXPECT_EQ(toHex(hasher.finish()), kKnownAnswers[0].hex);
}

TEST(Sha256Test, MovedHasherKeepsState) {
  Sha256 first;
  first.update("a");
  Sha256 second = std::move(first);
  second.update("bc");
  EXPECT_EQ(toHex(second.finish()), kKnownAnswers[1].hex);
}

class Sha256FileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// Larger than the read buffer and not a multiple of it.
TEST_F(Sha256FileTest, HashesWholeFileThroughDescriptorAndKeepsItsOffset) {
  std::string content;
  // The 300000 bytes follow i*7 truncated to char, a pattern that does not repeat at any block
  // boundary.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7);
  const auto path = dir_ / "blob";
  std::ofstream(path, std::ios::binary) << content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The offset is moved to 1234 before hashing; the digest must still cover the whole file from
  // its start, and afterwards the offset must still be 1234.
  ASSERT_EQ(::lseek(fd, 1234, SEEK_SET), 1234);
  const Result<Sha256Digest> digest = sha256OfFile(fd);
  ASSERT_TRUE(digest.isOk()) << digest.status().toString();
  EXPECT_EQ(*digest, sha256(content));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1234);
  ::close(fd);

  const Result<Sha256Digest> byPath = sha256OfFile(path);
  ASSERT_TRUE(byPath.isOk()) << byPath.status().toString();
  EXPECT_EQ(*byPath, sha256(content));
}

TEST_F(Sha256FileTest, DescriptorErrors) {
  // An invalid descriptor reports EBADF's text as invalidArgument.
  EXPECT_EQ(sha256OfFile(-1).status(),
            Status(StatusCode::invalidArgument, "could not read file descriptor -1: Bad file descriptor"));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // A pipe cannot be read at an offset, so its ESPIPE text "Illegal seek" comes back as
  // invalidArgument.
  EXPECT_EQ(sha256OfFile(pipeFds[0]).status(),
            Status(StatusCode::invalidArgument,
                   "could not read file descriptor " + std::to_string(pipeFds[0]) + ": Illegal seek"));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(Sha256FileTest, PathErrorsNameThePath) {
  const auto missing = dir_ / "missing";
  // Path errors share readRegularFile's codes and wording, naming the quoted path.
  EXPECT_EQ(sha256OfFile(missing).status(),
            Status(StatusCode::notFound, "could not open \"" + missing.string() + "\": No such file or directory"));
  EXPECT_EQ(sha256OfFile(dir_.path()).status(),
            Status(StatusCode::failedPrecondition, "\"" + dir_.path().string() + "\" is not a regular file (directory)"));
}

}  // namespace
}  // namespace quorvel
