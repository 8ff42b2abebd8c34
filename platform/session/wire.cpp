/*
 * Turns discovery queries, discovery replies and link messages into packet bytes and back. Each
 * encoder appends fields to a Writer in a fixed order, and the matching decoder takes them from a
 * Reader in that same order, so a field added, dropped or moved on one side must change on the
 * other too. The encoders cut names, data and roster counts to their limits; the decoders refuse a
 * packet that breaks a limit, ends early or carries unexpected bytes at its end. Decoded game and
 * relay payloads are not copied: they point into the buffer the caller passed in.
 */
#include "platform/session/wire.h"

#include <algorithm>
#include <cstring>

#include "platform/system/utf8.h"

namespace sorumedo::session {
namespace {

// Builds a packet by appending to one growing byte vector. Integers go low byte first whatever the
// machine's own order, with no padding between fields.
class Writer {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  // Low byte first: 0x1234 is appended as 34 12. U32 sends its low half first through here, so
  // 0x12345678 becomes 78 56 34 12.
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void GuidField(const Guid& g) { Bytes(g.bytes, sizeof(g.bytes)); }
  // Short strings: one length byte, at most 255 bytes (longer ones are cut).
  void Text(const std::string& s) {
    // The cut comes before the length byte is written, so that byte and the bytes after it always
    // agree; "Ann" goes out as 03 41 6E 6E.
    const size_t n = s.size() > kMaxNameBytes ? kMaxNameBytes : s.size();
    U8(static_cast<uint8_t>(n));
    Bytes(s.data(), n);
  }
  // Two counters, a length byte, then the data. Data longer than kMaxPlayerDataBytes is cut here,
  // since Reader::Reg refuses a larger length and the whole packet with it.
  void Reg(const Register& r) {
    U32(r.lamport);
    U32(r.writer);
    const size_t n = r.data.size() > kMaxPlayerDataBytes ? kMaxPlayerDataBytes : r.data.size();
    U8(static_cast<uint8_t>(n));
    Bytes(r.data.data(), n);
  }
  // Moves the bytes out rather than copying them, so it is the last call on a Writer.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Walks a borrowed buffer from front to back, and the buffer must outlive it. A read checks what
// is left before touching memory and returns false when it falls short. A compound read such as
// Text may by then have consumed its length byte, so a decoder gives up at the first false instead
// of trying another field.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  bool U8(uint8_t* v) {
    if (left_ < 1) return false;
    *v = *p_;
    Skip(1);
    return true;
  }
  bool U16(uint16_t* v) {
    if (left_ < 2) return false;
    *v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    Skip(2);
    return true;
  }
  bool U32(uint32_t* v) {
    if (left_ < 4) return false;
    *v = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
         (static_cast<uint32_t>(p_[2]) << 16) | (static_cast<uint32_t>(p_[3]) << 24);
    Skip(4);
    return true;
  }
  // Takes 0 and 1 alone. Any other byte fails the packet rather than counting as true.
  bool Bool(bool* v) {
    uint8_t b;
    if (!U8(&b) || b > 1) return false;
    *v = b == 1;
    return true;
  }
  bool GuidField(Guid* g) {
    if (left_ < sizeof(g->bytes)) return false;
    std::memcpy(g->bytes, p_, sizeof(g->bytes));
    Skip(sizeof(g->bytes));
    return true;
  }
  // Names never hold a zero byte: they become C strings on the receiving side.
  bool Text(std::string* s) {
    uint8_t n;
    if (!U8(&n) || left_ < n) return false;
    // Looks for a zero before CleanText runs, because CleanText would turn it into '?' and the
    // name would then be accepted.
    if (std::memchr(p_, 0, n) != nullptr) return false;
    s->assign(reinterpret_cast<const char*>(p_), n);
    // Replaces control bytes one for one, so the length stays n and the Skip below still matches
    // the bytes on the wire.
    CleanText(s);
    Skip(n);
    return true;
  }
  bool Reg(Register* r) {
    uint8_t n;
    if (!U32(&r->lamport) || !U32(&r->writer) || !U8(&n)) return false;
    // The limit is checked as well as the bytes left, so a stored register never holds more than
    // Writer::Reg would send.
    if (n > kMaxPlayerDataBytes || left_ < n) return false;
    r->data.assign(p_, p_ + n);
    Skip(n);
    return true;
  }
  bool Raw(uint8_t* out, size_t n) {
    if (left_ < n) return false;
    std::memcpy(out, p_, n);
    Skip(n);
    return true;
  }
  // Consumes five bytes, the magic number and the version. Stops at the first mismatch, so a
  // foreign packet is refused before its other fields are looked at.
  bool Magic() {
    uint32_t magic;
    uint8_t version;
    return U32(&magic) && magic == kWireMagic && U8(&version) && version == kWireVersion;
  }
  bool AtEnd() const { return left_ == 0; }
  // A pointer into the caller's buffer, good for Left() bytes and as long as that buffer lives.
  const uint8_t* Here() const { return p_; }
  size_t Left() const { return left_; }

 private:
  // Does no check of its own: a caller must already know that n bytes are left, or left_ would
  // wrap round to a huge size and later checks would pass.
  void Skip(size_t n) {
    p_ += n;
    left_ -= n;
  }
  const uint8_t* p_;
  size_t left_;
};

void WriteMagic(Writer* w) {
  w->U32(kWireMagic);
  w->U8(kWireVersion);
}

// A roster sends at most kMaxRosterEntries nodes, groups and members of a group.
size_t RosterCount(size_t size) { return size > kMaxRosterEntries ? kMaxRosterEntries : size; }

}  // namespace

std::vector<uint8_t> EncodeQuery(const DiscoveryQuery& query) {
  Writer w;
  WriteMagic(&w);
  w.U8(static_cast<uint8_t>(DiscoveryType::kQuery));
  w.GuidField(query.application);
  w.U32(query.nonce);
  return w.Take();
}

// Writes one of two layouts. For kOldReplyProtocol the packet ends after the session name;
// otherwise it has another type byte and goes on with the protocol, the host's name and perhaps
// extra bytes.
std::vector<uint8_t> EncodeReply(const DiscoveryReply& reply) {
  const bool old = reply.protocol == kOldReplyProtocol;
  Writer w;
  WriteMagic(&w);
  w.U8(static_cast<uint8_t>(old ? DiscoveryType::kReply : DiscoveryType::kHostReply));
  w.U32(reply.nonce);
  w.GuidField(reply.application);
  w.GuidField(reply.instance);
  w.U32(reply.flags);
  w.U8(reply.currentPlayers);
  w.U8(reply.maxPlayers);
  w.U16(reply.port);
  w.Text(reply.name);
  if (old) return w.Take();
  w.U16(reply.protocol);
  // Room for kMaxHostNameBytes and the closing zero, which matches the longest host name
  // DecodeReply accepts.
  char host[kMaxHostNameBytes + 1];
  CopyTextInto(host, reply.hostName.c_str());
  w.Text(host);
  // Extra bytes go out only under a protocol other than ours, because DecodeReply wants a reply of
  // our own protocol to end right after the host name.
  if (reply.protocol != kNetworkProtocol) {
    w.Bytes(reply.extra.data(), std::min(reply.extra.size(), kMaxReplyExtraBytes));
  }
  return w.Take();
}

bool DecodeQuery(const uint8_t* data, size_t size, DiscoveryQuery* out) {
  if (data == nullptr || size > kMaxDiscoveryBytes) return false;
  Reader r(data, size);
  uint8_t type;
  if (!r.Magic() || !r.U8(&type) || type != static_cast<uint8_t>(DiscoveryType::kQuery)) {
    return false;
  }
  return r.GuidField(&out->application) && r.U32(&out->nonce) && r.AtEnd();
}

// Fills out as it reads, so after a false some fields may already be overwritten and none should
// be used.
bool DecodeReply(const uint8_t* data, size_t size, DiscoveryReply* out) {
  if (data == nullptr || size > kMaxDiscoveryBytes) return false;
  Reader r(data, size);
  uint8_t type;
  if (!r.Magic() || !r.U8(&type) || (type != static_cast<uint8_t>(DiscoveryType::kReply) &&
                                     type != static_cast<uint8_t>(DiscoveryType::kHostReply))) {
    return false;
  }
  if (!r.U32(&out->nonce) || !r.GuidField(&out->application) || !r.GuidField(&out->instance) ||
      !r.U32(&out->flags) || !r.U8(&out->currentPlayers) || !r.U8(&out->maxPlayers) ||
      !r.U16(&out->port) || !r.Text(&out->name)) {
    return false;
  }
  // Refuses replies that cannot describe a session to join: port 0, no places, too many places, or
  // more players than places, such as 9 of 8. A full session, 8 of 8, passes.
  if (out->port == 0 || out->maxPlayers == 0 || out->maxPlayers > kMaxSessionPlayers ||
      out->currentPlayers > out->maxPlayers) {
    return false;
  }
  // Cleared first because the older layout carries neither field, and a reused out would otherwise
  // keep them from an earlier reply.
  out->hostName.clear();
  out->extra.clear();
  if (type == static_cast<uint8_t>(DiscoveryType::kReply)) {
    out->protocol = kOldReplyProtocol;
    return r.AtEnd();
  }
  // A host reply must name a protocol above kOldReplyProtocol. With that value EncodeReply would
  // write it back in the older layout and lose the host's name.
  if (!r.U16(&out->protocol) || out->protocol <= kOldReplyProtocol || !r.Text(&out->hostName) ||
      out->hostName.size() > kMaxHostNameBytes || !IsUtf8(out->hostName)) {
    return false;
  }
  // A newer (or older) build's answer may say more after what this build knows.
  if (out->protocol != kNetworkProtocol && r.Left() <= kMaxReplyExtraBytes) {
    // Kept as raw bytes, possibly none, so that EncodeReply can write them out again. A tail over
    // the limit doesn't get here: it falls to the AtEnd check below and is refused.
    out->extra.assign(r.Here(), r.Here() + r.Left());
    return true;
  }
  return r.AtEnd();
}

// The switch has no default, so a compiler can warn when a new route lacks a name. A value outside
// the enum also ends up as "unknown".
const char* LinkRouteName(LinkRoute route) {
  switch (route) {
    case LinkRoute::kDirect:
      return "direct";
    case LinkRoute::kMapped:
      return "mapped";
    case LinkRoute::kPunched:
      return "punched";
    case LinkRoute::kRelayed:
      return "relayed";
    case LinkRoute::kUnknown:
      break;
  }
  return "unknown";
}

// Works in place and keeps the length. Bytes from 0x80 up are left alone, so UTF-8 letters
// survive: "é" (C3 A9) is unchanged, while a tab becomes '?'.
void CleanText(std::string* text) {
  for (char& c : *text) {
    // Where char is signed, 0xC3 would be negative and pass as below 0x20; the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
}

// Gives the same bytes as EncodeLink for a kGame message, with a single allocation of the exact
// size. With size 0 only the kind byte is sent, which DecodeLink refuses.
std::vector<uint8_t> EncodeGame(const void* data, size_t size) {
  std::vector<uint8_t> bytes(size + 1);
  bytes[0] = static_cast<uint8_t>(Kind::kGame);
  if (size > 0) std::memcpy(bytes.data() + 1, data, size);
  return bytes;
}

// The packet is borrowed for the length of this call and copied into the result by EncodeLink.
std::vector<uint8_t> EncodeRelay(uint32_t peer, uint32_t seq, const uint8_t* packet, size_t size) {
  LinkMessage m;
  m.kind = Kind::kRelay;
  m.id = peer;
  m.seq = seq;
  m.payload = packet;
  m.payloadSize = size;
  return EncodeLink(m);
}

// One kind byte, then the fields of that kind. Fields of m that the kind does not use are ignored,
// so a caller sets just those its case writes.
std::vector<uint8_t> EncodeLink(const LinkMessage& m) {
  Writer w;
  w.U8(static_cast<uint8_t>(m.kind));
  switch (m.kind) {
    case Kind::kJoin:
      w.U32(kWireMagic);
      w.U8(kWireVersion);
      w.GuidField(m.application);
      w.GuidField(m.instance);
      w.U32(m.secret);
      break;
    case Kind::kWelcome: {
      w.U32(m.id);
      w.U32(m.hostId);
      w.U32(m.nextId);
      w.U32(m.lamport);
      w.U32(m.sessionFlags);
      w.U32(m.maxPlayers);
      w.Text(m.shortName);
      // Count and loop use the same cut number, so the receiver reads as many nodes as were
      // written. Groups and members follow the same rule.
      const size_t nodes = RosterCount(m.nodes.size());
      w.U8(static_cast<uint8_t>(nodes));
      for (size_t i = 0; i < nodes; ++i) {
        const RosterNode& n = m.nodes[i];
        w.U32(n.id);
        w.U32(n.ip);
        w.U16(n.port);
        // This byte tells the reader whether the names and data follow; a node without a player
        // takes 11 bytes in all.
        w.U8(n.hasPlayer ? 1 : 0);
        if (n.hasPlayer) {
          w.Text(n.shortName);
          w.Text(n.longName);
          w.Reg(n.data);
        }
      }
      const size_t groups = RosterCount(m.groups.size());
      w.U8(static_cast<uint8_t>(groups));
      for (size_t i = 0; i < groups; ++i) {
        const RosterGroup& g = m.groups[i];
        w.U32(g.id);
        w.Text(g.shortName);
        w.Text(g.longName);
        w.Reg(g.data);
        const size_t members = RosterCount(g.members.size());
        w.U8(static_cast<uint8_t>(members));
        for (size_t k = 0; k < members; ++k) w.U32(g.members[k]);
      }
      break;
    }
    case Kind::kRefuse:
      w.U8(static_cast<uint8_t>(m.reason));
      break;
    case Kind::kPeerHello:
      w.U32(kWireMagic);
      w.U8(kWireVersion);
      w.GuidField(m.instance);
      w.U32(m.id);
      w.U8(static_cast<uint8_t>(m.route));
      break;
    case Kind::kAddresses:
      w.U32(m.id);
      w.U32(m.ip);
      w.U16(m.port);
      w.U32(m.localIp);
      w.U16(m.localPort);
      w.U32(m.mappedIp);
      w.U16(m.mappedPort);
      break;
    case Kind::kHelloAck:
    case Kind::kPlayerDestroyed:
      break;
    case Kind::kGoodbye:
      w.U32(m.count);
      break;
    case Kind::kHeartbeat:
      w.U32(m.hostId);
      w.U32(m.ageMs);
      w.U32(m.proof.chain);
      w.U32(m.proof.step);
      // No length goes before the value: both sides take its size from the array itself.
      w.Bytes(m.proof.value.data(), m.proof.value.size());
      break;
    case Kind::kNodeAdded:
      w.U32(m.id);
      w.U32(m.ip);
      w.U16(m.port);
      w.U32(m.nextId);
      break;
    case Kind::kNodeRemoved:
    case Kind::kLostPeer:
      w.U32(m.id);
      break;
    case Kind::kPlayerCreated:
      w.Text(m.shortName);
      w.Text(m.longName);
      w.Reg(m.data);
      break;
    case Kind::kGroupCreated:
      w.U32(m.id);
      w.Text(m.shortName);
      w.Text(m.longName);
      w.Reg(m.data);
      break;
    case Kind::kGroupMember:
      w.U32(m.id);
      w.U8(m.add ? 1 : 0);
      break;
    case Kind::kDataSet:
      w.U8(static_cast<uint8_t>(m.targetType));
      w.U32(m.id);
      w.Reg(m.data);
      break;
    case Kind::kGame:
      // Carries no length either: the payload runs to the end of the packet, so nothing can be
      // added after it.
      w.Bytes(m.payload, m.payloadSize);
      break;
    case Kind::kRelay:
      w.U32(m.id);
      w.U32(m.seq);
      w.Bytes(m.payload, m.payloadSize);
      break;
    case Kind::kRelayPair:
      w.U32(m.id);
      w.U32(m.peer);
      break;
    case Kind::kRelayAck:
      w.U32(m.ackReliable);
      w.U32(m.ackOwn);
      w.U32(m.stamp);
      w.U32(m.echo);
      w.U32(m.held);
      break;
  }
  return w.Take();
}

// Sets the kind and the fields that kind carries; other fields of out keep what they held. On
// false, out may be half filled. For kGame and kRelay, payload points into data and is valid only
// as long as data is.
bool DecodeLink(const uint8_t* data, size_t size, LinkMessage* out) {
  if (data == nullptr || size == 0 || size > kMaxLinkPacketBytes) return false;
  Reader r(data, size);
  uint8_t kind = 0;
  // Cannot fail, since size 0 was refused above.
  r.U8(&kind);
  // May hold a number that names no kind. No case then matches, and the return after the switch
  // refuses it.
  out->kind = static_cast<Kind>(kind);
  switch (out->kind) {
    case Kind::kJoin:
      if (!r.Magic() || !r.GuidField(&out->application) || !r.GuidField(&out->instance)) {
        return false;
      }
      // An older build's join ends here: it carries no secret.
      out->secret = 0;
      // Four more bytes must follow if any do: a join with one to three bytes after the instance
      // is refused.
      if (r.AtEnd()) return true;
      return r.U32(&out->secret) && r.AtEnd();
    case Kind::kWelcome: {
      uint8_t count;
      if (!r.U32(&out->id) || !r.U32(&out->hostId) || !r.U32(&out->nextId) ||
          !r.U32(&out->lamport) || !r.U32(&out->sessionFlags) || !r.U32(&out->maxPlayers) ||
          !r.Text(&out->shortName) || !r.U8(&count) || count > kMaxRosterEntries) {
        return false;
      }
      // Zero is refused here and for the ids of nodes, so a welcome cannot bring in a node or host
      // with no id.
      if (out->id == 0 || out->hostId == 0) return false;
      // Emptied before filling, so that a reused out does not mix two rosters.
      out->nodes.clear();
      for (uint8_t i = 0; i < count; ++i) {
        RosterNode n;
        if (!r.U32(&n.id) || !r.U32(&n.ip) || !r.U16(&n.port) || !r.Bool(&n.hasPlayer)) {
          return false;
        }
        if (n.id == 0) return false;
        if (n.hasPlayer && (!r.Text(&n.shortName) || !r.Text(&n.longName) || !r.Reg(&n.data))) {
          return false;
        }
        out->nodes.push_back(std::move(n));
      }
      if (!r.U8(&count) || count > kMaxRosterEntries) return false;
      out->groups.clear();
      for (uint8_t i = 0; i < count; ++i) {
        RosterGroup g;
        uint8_t members;
        if (!r.U32(&g.id) || !r.Text(&g.shortName) || !r.Text(&g.longName) || !r.Reg(&g.data) ||
            !r.U8(&members) || members > kMaxRosterEntries) {
          return false;
        }
        for (uint8_t k = 0; k < members; ++k) {
          uint32_t member;
          if (!r.U32(&member)) return false;
          g.members.push_back(member);
        }
        out->groups.push_back(std::move(g));
      }
      return r.AtEnd();
    }
    case Kind::kRefuse: {
      uint8_t reason;
      // Checked before the cast, so reason is one of 1 to 4 and not some other number.
      if (!r.U8(&reason) || reason < 1 || reason > 4) return false;
      out->reason = static_cast<RefuseReason>(reason);
      return r.AtEnd();
    }
    case Kind::kPeerHello: {
      if (!r.Magic() || !r.GuidField(&out->instance) || !r.U32(&out->id) || out->id == 0) {
        return false;
      }
      uint8_t route;
      // Written by the sender from its own enum, but checked here so that LinkRoute never holds a
      // value above kRelayed.
      if (!r.U8(&route) || route > static_cast<uint8_t>(LinkRoute::kRelayed)) return false;
      out->route = static_cast<LinkRoute>(route);
      return r.AtEnd();
    }
    case Kind::kAddresses:
      return r.U32(&out->id) && r.U32(&out->ip) && r.U16(&out->port) && r.U32(&out->localIp) &&
             r.U16(&out->localPort) && r.U32(&out->mappedIp) && r.U16(&out->mappedPort) &&
             r.AtEnd();
    case Kind::kHelloAck:
    case Kind::kPlayerDestroyed:
      return r.AtEnd();
    case Kind::kGoodbye:
      return r.U32(&out->count) && r.AtEnd();
    case Kind::kHeartbeat:
      // An older build's heartbeat ends after the age: it carries no value of the host's chain.
      if (!r.U32(&out->hostId) || !r.U32(&out->ageMs)) return false;
      // Reset first, so a 9-byte heartbeat (kind, host id, age) leaves an empty proof rather than
      // the one from an earlier message in the same out.
      out->proof = HostProof();
      if (r.AtEnd()) return true;
      return r.U32(&out->proof.chain) && r.U32(&out->proof.step) &&
             r.Raw(out->proof.value.data(), out->proof.value.size()) && r.AtEnd();
    case Kind::kNodeAdded:
      return r.U32(&out->id) && out->id != 0 && r.U32(&out->ip) && r.U16(&out->port) &&
             r.U32(&out->nextId) && r.AtEnd();
    case Kind::kNodeRemoved:
    case Kind::kLostPeer:
      return r.U32(&out->id) && out->id != 0 && r.AtEnd();
    case Kind::kPlayerCreated:
      return r.Text(&out->shortName) && r.Text(&out->longName) && r.Reg(&out->data) && r.AtEnd();
    case Kind::kGroupCreated:
      return r.U32(&out->id) && out->id != 0 && r.Text(&out->shortName) && r.Text(&out->longName) &&
             r.Reg(&out->data) && r.AtEnd();
    case Kind::kGroupMember:
      return r.U32(&out->id) && out->id != 0 && r.Bool(&out->add) && r.AtEnd();
    case Kind::kDataSet: {
      uint8_t type;
      // Exactly one of the two types passes; anything else is refused before the id is read.
      if (!r.U8(&type) || (type != DPPLAYERTYPE_PLAYER && type != DPPLAYERTYPE_GROUP)) {
        return false;
      }
      out->targetType = type;
      return r.U32(&out->id) && out->id != 0 && r.Reg(&out->data) && r.AtEnd();
    }
    case Kind::kGame:
      // A game message holds at least its type byte.
      if (r.Left() == 0 || r.Left() > kMaxGameMessageBytes) return false;
      out->payload = r.Here();
      out->payloadSize = r.Left();
      return true;
    case Kind::kRelay: {
      // The packet carried must itself be whole; a relay never carries a relay.
      if (!r.U32(&out->id) || out->id == 0 || !r.U32(&out->seq) || r.Left() == 0 ||
          r.Left() > kMaxRelayedPacketBytes || *r.Here() == static_cast<uint8_t>(Kind::kRelay)) {
        return false;
      }
      // Decoded just to check it, then dropped; the receiver gets the raw bytes. Since a relay
      // inside a relay was refused above, this call goes one level deep at most. A 20-byte relay
      // has 9 bytes of kind, id and seq, so the inner packet is 11 bytes.
      LinkMessage inner;
      if (!DecodeLink(r.Here(), r.Left(), &inner)) return false;
      out->payload = r.Here();
      out->payloadSize = r.Left();
      return true;
    }
    case Kind::kRelayPair:
      // The two ids must be set and differ: a pair of 5 and 5 is refused.
      return r.U32(&out->id) && out->id != 0 && r.U32(&out->peer) && out->peer != 0 &&
             out->peer != out->id && r.AtEnd();
    case Kind::kRelayAck:
      return r.U32(&out->ackReliable) && r.U32(&out->ackOwn) && r.U32(&out->stamp) &&
             r.U32(&out->echo) && r.U32(&out->held) && r.AtEnd();
  }
  return false;
}

}  // namespace sorumedo::session
