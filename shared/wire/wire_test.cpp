/*
 * Checks the byte layout of the wire records by setting fields through their setters and reading
 * `bytes()` back at fixed offsets, with text compared through `At` and numbers through the
 * little-endian `platform` readers. Each test pins where a field starts, how wide it is and how an
 * over-long value is cut. `NoteDatagram` works as the worked case: its fields end at offset 159 +
 * 501 = 660, which is the size every datagram is padded or cut to. Received buffers that are
 * shorter than that read as zero-filled.
 */
#include <gtest/gtest.h>

#include "platform/coding.h"
#include "shared/wire/datagram.h"
#include "shared/wire/request.h"

namespace {

// Reads the text stored in a field of `width` bytes at `offset`. As the tests below show, the text
// ends at the first NUL inside the field.
std::string At(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  return platform::GetTextField(bytes, offset, width);
}

// The 4-byte time is stored little-endian (0x11223344 appears as 44 33 22 11), and so is the
// archive id 100 at offset 12.
TEST(Wire, NoteDatagramFieldsSitAtTheirOffsets) {
  NoteDatagram note;
  note.set_time(0x11223344);
  note.set_archive_id(100);
  note.set_machine(std::string(60, 'm'));
  note.set_user(std::string(50, 'u'));
  note.set_group("staff");
  note.set_text("hello");
  auto b = note.bytes();
  EXPECT_EQ(b.size(), 660u);
  EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 16)),
            (std::vector<uint8_t>{10, 0, 1, 10, 0x44, 0x33, 0x22, 0x11, 1, 0, 0, 0, 100, 0, 0, 0}));
  // Sixty characters are given, but only 40 fit before the field's NUL at offset 16 + 40 = 56.
  EXPECT_EQ(At(b, 16, 41), std::string(40, 'm')) << "a 41-byte machine field holds 40 characters";
  EXPECT_EQ(b[56], 0);
  EXPECT_EQ(At(b, 57, 51), std::string(50, 'u'));
  EXPECT_EQ(b[107], 0) << "a 50-character name fills its field with its NUL";
  EXPECT_EQ(At(b, 108, 51), "staff");
  EXPECT_EQ(At(b, 159, 501), "hello");
}

// Seven bytes carry the header and "ann" only, so every field past them reads as empty. A
// 1000-byte buffer is cut down to the 660-byte record.
TEST(Wire, ShortDatagramsReadZeroFilled) {
  const uint8_t part[] = {16, 0, 1, 10, 'a', 'n', 'n'};
  UserDatagram alive = ReceivedDatagram<UserDatagram>(part);
  EXPECT_EQ(alive.id(), kMsgAlive);
  EXPECT_EQ(alive.user(), "ann");
  EXPECT_EQ(alive.machine(), "");
  std::vector<uint8_t> big(1000, 'x');
  EXPECT_EQ(ReceivedDatagram(big).bytes().size(), 660u);
}

// Each field's offset is the previous offset plus its width. For example, the machine field is 38
// + 41, which puts the multicast group at 79.
TEST(Wire, OtherDatagramLayouts) {
  ServerInfoDatagram info;
  info.set_address("10.0.0.1");
  info.set_udp_port(51873);
  info.set_conn_port(50782);
  info.set_mcast_port(50587);
  info.set_hops(50);
  info.set_machine("server");
  info.set_mcast_group("225.45.235.34");
  auto b = info.bytes();
  EXPECT_EQ(platform::GetFixed16(b, 0), 203);
  EXPECT_EQ(At(b, 4, 26), "10.0.0.1");
  EXPECT_EQ(platform::GetFixed16(b, 30), 51873);
  EXPECT_EQ(platform::GetFixed16(b, 32), 50782);
  EXPECT_EQ(platform::GetFixed16(b, 34), 50587);
  EXPECT_EQ(platform::GetFixed16(b, 36), 50);
  EXPECT_EQ(At(b, 38, 41), "server");
  EXPECT_EQ(At(b, 79, 26), "225.45.235.34");

  MulticastAckDatagram ack;
  ack.set_machine("pc1");
  ack.set_user("ann");
  EXPECT_EQ(At(ack.bytes(), 4, 41), "pc1");
  EXPECT_EQ(At(ack.bytes(), 45, 51), "ann");

  UserDatagram logout(kMsgLogout);
  logout.set_user("ann");
  logout.set_machine("pc1");
  logout.set_machine_type(3);
  EXPECT_EQ(At(logout.bytes(), 4, 51), "ann");
  EXPECT_EQ(At(logout.bytes(), 55, 41), "pc1");
  // The machine type sits at offset 117, which is not a multiple of four, so it is read with
  // `GetFixed32` rather than through an aligned cast.
  EXPECT_EQ(platform::GetFixed32(logout.bytes(), 117), 3u) << "unaligned";
}

// The session is read back at offset 100, four bytes after the identified flag at 96, and the
// group follows at 205.
TEST(Wire, RequestBlockAndAddressEntry) {
  RequestBlock block = RequestBlock::New();
  block.set_id_machine("pc1");
  block.set_id_user("ann");
  block.set_identified(1);
  block.set_session(0xCAFE);
  block.set_code(kReqGroupUsers);
  block.set_group("staff");
  auto b = block.bytes();
  EXPECT_EQ((std::vector<uint8_t>{b[0], b[1], b[2], b[3]}), (std::vector<uint8_t>{13, 0, 1, 10}));
  EXPECT_EQ((std::vector<uint8_t>{b[108], b[109], b[110], b[111], b[112]}), (std::vector<uint8_t>{23, 0, 1, 0, 7}));
  EXPECT_EQ(At(b, 4, 41), "pc1");
  EXPECT_EQ(At(b, 45, 51), "ann");
  EXPECT_EQ(platform::GetFixed32(b, 96), 1u);
  EXPECT_EQ(platform::GetFixed32(b, 100), 0xCAFEu);
  EXPECT_EQ(At(b, 205, 51), "staff");

  AddressEntry entry;
  entry.set_type(kAddressUser);
  entry.set_name("bob");
  entry.set_machine("pc2");
  // The type is a 16-bit field at offset 0, and the name follows at 2, so the machine starts at 2
  // + 51 = 53.
  EXPECT_EQ(platform::GetFixed16(entry.bytes(), 0), 1);
  EXPECT_EQ(At(entry.bytes(), 2, 51), "bob");
  EXPECT_EQ(At(entry.bytes(), 53, 41), "pc2");
}

TEST(Wire, Replies) {
  // With no entries the reply is the 11-byte header plus 8 bytes. The 51 that is passed appears
  // again as the last 32-bit value.
  std::vector<uint8_t> empty_groups = BuildListReply(kReqAllGroups, 51, {});
  EXPECT_EQ(empty_groups, (std::vector<uint8_t>{10, 0, 1, 8, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 51, 0, 0, 0}));
  std::vector<uint8_t> two(102, 'g');
  // 102 bytes of entries with an entry size of 51 give a count of 2 at offset 11. The length field
  // at offset 3 counts the 8 bytes plus the entries.
  std::vector<uint8_t> list = BuildListReply(kReqAllGroups, 51, two);
  EXPECT_EQ(list.size(), 11u + 8 + 102);
  EXPECT_EQ(platform::GetFixed32(list, 3), 8u + 102);
  EXPECT_EQ(platform::GetFixed32(list, 11), 2u);
  EXPECT_EQ(BuildReply(kReqPostNote, kStatusTooBusy), (std::vector<uint8_t>{10, 0, 5, 0, 0, 0, 0, 203, 0, 0, 0}));

  UserEntry user;
  user.set_last_login(7);
  user.set_logged_in(1);
  user.set_admin(1);
  user.set_multicast(1);
  // `last_login` takes four bytes from 134, and the three one-byte flags follow it directly at 138
  // to 140.
  EXPECT_EQ(platform::GetFixed32(user.bytes(), 134), 7u);
  EXPECT_EQ((std::vector<uint8_t>{user.bytes()[138], user.bytes()[139], user.bytes()[140]}),
            (std::vector<uint8_t>{1, 1, 1}));
}

}  // namespace
