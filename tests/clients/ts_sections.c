/* Section reassembly from 188-byte transport stream packets (ISO/IEC 13818-1, 2.4.3 and 2.4.4.2),
 * written apart from the library so that the client programs see the stream as any demultiplexer. */
#include "ts_sections.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kPacket = 188, kPids = 8192 };

/* The section under way on one PID. */
struct assembly {
  uint8_t data[TS_SECTION_MAX];
  size_t have;
  int active;  /* a section has started and is not complete */
  int counter; /* continuity_counter of the last packet with a payload, -1 before the first */
};

/* The length of the section that data (have bytes) begins, 0 while its header is not all there. */
static size_t section_size(const uint8_t* data, size_t have) {
  if (have < 3) return 0;
  return 3 + (((size_t)(data[1] & 0x0F) << 8) | data[2]);
}

/* Appends payload bytes to the section under way; delivers it when complete. Returns how many
 * bytes were taken. */
static size_t feed(struct assembly* a, uint16_t pid, const uint8_t* p, size_t n, ts_section_fn fn, void* ctx) {
  size_t taken = 0;
  while (a->active && taken < n) {
    size_t want = section_size(a->data, a->have);
    size_t room = want ? want - a->have : 3 - a->have;
    size_t k = n - taken < room ? n - taken : room;
    memcpy(a->data + a->have, p + taken, k);
    a->have += k;
    taken += k;
    want = section_size(a->data, a->have);
    if (want && a->have == want) {
      fn(pid, a->data, a->have, ctx);
      a->active = 0;
      a->have = 0;
    }
  }
  return taken;
}

static void start(struct assembly* a) {
  a->active = 1;
  a->have = 0;
}

static void packet(struct assembly* table, const uint8_t* pkt, ts_section_fn fn, void* ctx) {
  uint16_t pid = (uint16_t)(((pkt[1] & 0x1F) << 8) | pkt[2]);
  int unit_start = (pkt[1] & 0x40) != 0;
  int control = (pkt[3] >> 4) & 0x3;
  int counter = pkt[3] & 0x0F;
  if ((pkt[1] & 0x80) || pid == 0x1FFF || !(control & 1)) return;
  struct assembly* a = &table[pid];
  if (a->counter >= 0) {
    if (counter == a->counter) return; /* a packet sent twice */
    if (counter != ((a->counter + 1) & 0x0F)) a->active = 0;
  }
  a->counter = counter;
  size_t at = 4;
  if (control & 2) at += 1 + (size_t)pkt[4];
  if (at >= kPacket) return;
  const uint8_t* p = pkt + at;
  size_t n = kPacket - at;
  if (unit_start) {
    size_t pointer = p[0];
    if (1 + pointer > n) {
      a->active = 0;
      return;
    }
    /* The bytes before the pointed-to section end the section under way. */
    feed(a, pid, p + 1, pointer, fn, ctx);
    a->active = 0;
    p += 1 + pointer;
    n -= 1 + pointer;
    /* One or more sections start here; 0xFF stuffing ends the payload. */
    while (n > 0 && p[0] != 0xFF) {
      start(a);
      size_t used = feed(a, pid, p, n, fn, ctx);
      p += used;
      n -= used;
    }
  } else {
    feed(a, pid, p, n, fn, ctx);
  }
}

int ts_sections_read(const char* path, ts_section_fn fn, void* ctx) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", path);
    return -1;
  }
  struct assembly* table = calloc(kPids, sizeof *table);
  if (!table) {
    fclose(f);
    fprintf(stderr, "out of memory\n");
    return -1;
  }
  for (size_t i = 0; i < kPids; i++) table[i].counter = -1;
  uint8_t pkt[kPacket];
  int status = 0;
  size_t got;
  while ((got = fread(pkt, 1, kPacket, f)) == kPacket) {
    if (pkt[0] != 0x47) {
      fprintf(stderr, "%s: a packet without the sync byte\n", path);
      status = -1;
      break;
    }
    packet(table, pkt, fn, ctx);
  }
  if (status == 0 && got != 0) {
    fprintf(stderr, "%s: the file ends in a partial packet\n", path);
    status = -1;
  }
  free(table);
  fclose(f);
  return status;
}

void ts_print_head(const char* table, unsigned pid, unsigned table_id, unsigned ext, unsigned version,
                   unsigned current_next, unsigned number, unsigned last) {
  printf("{\"table\":\"%s\",\"pid\":%u,\"table_id\":%u,\"ext\":%u,\"version\":%u,\"current_next\":%u,"
         "\"number\":%u,\"last\":%u",
         table, pid, table_id, ext, version, current_next, number, last);
}

void ts_print_hex(const uint8_t* bytes, size_t length) {
  putchar('"');
  for (size_t i = 0; i < length; i++) printf("%02x", bytes[i]);
  putchar('"');
}

void ts_print_descriptor(unsigned tag, unsigned length, const uint8_t* bytes) {
  printf("{\"tag\":%u,\"length\":%u", tag, length);
  if (bytes) {
    printf(",\"data\":");
    ts_print_hex(bytes, length);
  }
  putchar('}');
}

void ts_print_string(const char* text) {
  putchar('"');
  for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
    if (*c == '"' || *c == '\\')
      printf("\\%c", *c);
    else if (*c < 0x20)
      printf("\\u%04x", *c);
    else
      putchar(*c);
  }
  putchar('"');
}

void ts_print_time(int year, int month, int day, int hour, int minute, int second) {
  printf("\"%04d-%02d-%02d %02d:%02d:%02d\"", year, month, day, hour, minute, second);
}

void ts_print_duration(unsigned seconds) {
  printf("\"%02u:%02u:%02u\"", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void ts_print_error(const char* table, unsigned pid, const uint8_t* section, size_t length, const char* text) {
  printf("{\"table\":\"%s\",\"pid\":%u,\"error\":\"%s\",\"section\":", table, pid, text);
  ts_print_hex(section, length);
  printf("}\n");
}
