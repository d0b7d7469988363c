/* The PAT, CAT, PMT, NIT, SDT and EIT sections of a transport stream file as libdvbv5 parses them:
 * every section, reassembled by ts_sections.c, goes through the dvb_table_*_init of its table_id
 * and is printed as one JSON line (see ts_sections.h and tests/clients/clients_common.py). The
 * first line lists the descriptor tags that libdvbv5 parses into structures of its own, whose bytes
 * it does not keep. */
#include <libdvbv5/cat.h>
#include <libdvbv5/crc32.h>
#include <libdvbv5/desc_service.h>
#include <libdvbv5/descriptors.h>
#include <libdvbv5/dvb-fe.h>
#include <libdvbv5/eit.h>
#include <libdvbv5/nit.h>
#include <libdvbv5/pat.h>
#include <libdvbv5/pmt.h>
#include <libdvbv5/sdt.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "ts_sections.h"

static struct dvb_v5_fe_parms* parms;

/* libdvbv5's messages go to stderr: stdout holds the JSON lines alone. */
static void log_to_stderr(int level, const char* fmt, ...) {
  (void)level;
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
  fputc('\n', stderr);
}

/* A descriptor without a parser of its own is kept as its bytes in data. */
static int typed(unsigned tag) {
  return dvb_descriptors[tag].init != NULL;
}

/* The service descriptor's names, which libdvbv5 converts to UTF-8 from their DVB character sets; it
 * leaves a name of length 0 as a null pointer. */
static void print_service(const struct dvb_desc_service* d) {
  printf("{\"tag\":%u,\"length\":%u,\"service\":{\"service_type\":%u,\"service_provider_name\":", d->type, d->length,
         d->service_type);
  ts_print_string(d->provider ? d->provider : "");
  printf(",\"service_name\":");
  ts_print_string(d->name ? d->name : "");
  printf("}}");
}

static void print_descriptors(const struct dvb_desc* d) {
  putchar('[');
  for (int first = 1; d; d = d->next, first = 0) {
    if (!first) putchar(',');
    if (d->type == 0x48)
      print_service((const struct dvb_desc_service*)d);
    else
      ts_print_descriptor(d->type, d->length, typed(d->type) ? NULL : d->data);
  }
  putchar(']');
}

/* Parses the section into the table named kind (a variable of that name, null before), or returns 0
 * from the caller; a parser that fails may leave the table it began, which is released. */
#define PARSE(kind)                                                                                                    \
  do {                                                                                                                 \
    if (dvb_table_##kind##_init(parms, buf, (ssize_t)len, &kind) < 0 || !kind) {                                       \
      if (kind) dvb_table_##kind##_free(kind);                                                                         \
      return 0;                                                                                                        \
    }                                                                                                                  \
  } while (0)

static void head(const char* table, unsigned pid, const struct dvb_table_header* h) {
  ts_print_head(table, pid, h->table_id, h->id, h->version, h->current_next, h->section_id, h->last_section);
}

static int print_pat(unsigned pid, const uint8_t* buf, size_t len) {
  struct dvb_table_pat* pat = NULL;
  PARSE(pat);
  head("pat", pid, &pat->header);
  printf(",\"body\":[");
  for (const struct dvb_table_pat_program* p = pat->program; p; p = p->next)
    printf("%s{\"number\":%u,\"pid\":%u}", p == pat->program ? "" : ",", p->service_id, p->pid);
  printf("]}\n");
  dvb_table_pat_free(pat);
  return 1;
}

static int print_cat(unsigned pid, const uint8_t* buf, size_t len) {
  struct dvb_table_cat* cat = NULL;
  PARSE(cat);
  head("cat", pid, &cat->header);
  printf(",\"body\":");
  print_descriptors(cat->descriptor);
  printf("}\n");
  dvb_table_cat_free(cat);
  return 1;
}

/* Whether a descriptor loop holds a registration descriptor with additional_identification_info:
 * libdvbv5 copies its whole body over the pointer that follows format_identifier in its structure,
 * beyond the structure's end, then frees that pointer. Such a section is not handed to it. */
static int long_registration(const uint8_t* loop, size_t n) {
  for (size_t at = 0; at + 2 <= n; at += 2 + (size_t)loop[at + 1])
    if (loop[at] == 0x05 && loop[at + 1] > 4) return 1;
  return 0;
}

/* The PMT's loops (ISO/IEC 13818-1, 2.4.4.8): program_info from byte 12, then the streams of 5 bytes
 * and their ES_info, up to the CRC_32. */
static int pmt_has_long_registration(const uint8_t* buf, size_t len) {
  if (len < 16) return 0;
  size_t end = len - 4, at = 12 + (((size_t)(buf[10] & 0x0F) << 8) | buf[11]);
  if (at > end) return 0;
  if (long_registration(buf + 12, at - 12)) return 1;
  while (at + 5 <= end) {
    size_t n = ((size_t)(buf[at + 3] & 0x0F) << 8) | buf[at + 4];
    if (at + 5 + n > end) break;
    if (long_registration(buf + at + 5, n)) return 1;
    at += 5 + n;
  }
  return 0;
}

static int print_pmt(unsigned pid, const uint8_t* buf, size_t len) {
  struct dvb_table_pmt* pmt = NULL;
  if (pmt_has_long_registration(buf, len)) return 0;
  PARSE(pmt);
  head("pmt", pid, &pmt->header);
  printf(",\"body\":{\"pcr_pid\":%u,\"descriptors\":", pmt->pcr_pid);
  print_descriptors(pmt->descriptor);
  printf(",\"es\":[");
  for (const struct dvb_table_pmt_stream* e = pmt->stream; e; e = e->next) {
    printf("%s{\"type\":%u,\"pid\":%u,\"descriptors\":", e == pmt->stream ? "" : ",", e->type, e->elementary_pid);
    print_descriptors(e->descriptor);
    putchar('}');
  }
  printf("]}}\n");
  dvb_table_pmt_free(pmt);
  return 1;
}

static int print_nit(unsigned pid, const uint8_t* buf, size_t len) {
  struct dvb_table_nit* nit = NULL;
  PARSE(nit);
  head("nit", pid, &nit->header);
  printf(",\"body\":{\"opener\":{},\"descriptors\":");
  print_descriptors(nit->descriptor);
  printf(",\"entries\":[");
  for (const struct dvb_table_nit_transport* e = nit->transport; e; e = e->next) {
    printf("%s{\"ts_id\":%u,\"orig_network_id\":%u,\"descriptors\":", e == nit->transport ? "" : ",", e->transport_id,
           e->network_id);
    print_descriptors(e->descriptor);
    putchar('}');
  }
  printf("]}}\n");
  dvb_table_nit_free(nit);
  return 1;
}

static int print_sdt(unsigned pid, const uint8_t* buf, size_t len) {
  struct dvb_table_sdt* sdt = NULL;
  PARSE(sdt);
  head("sdt", pid, &sdt->header);
  printf(",\"body\":{\"opener\":{\"network_id\":%u},\"descriptors\":[],\"entries\":[", sdt->network_id);
  for (const struct dvb_table_sdt_service* e = sdt->service; e; e = e->next) {
    printf("%s{\"service_id\":%u,\"eit_schedule\":%u,\"eit_present\":%u,\"running_status\":%u,\"free_ca\":%u,"
           "\"descriptors\":",
           e == sdt->service ? "" : ",", e->service_id, e->EIT_schedule, e->EIT_present_following, e->running_status,
           e->free_CA_mode);
    print_descriptors(e->descriptor);
    putchar('}');
  }
  printf("]}}\n");
  dvb_table_sdt_free(sdt);
  return 1;
}

static int print_eit(unsigned pid, const uint8_t* buf, size_t len) {
  struct dvb_table_eit* eit = NULL;
  PARSE(eit);
  head("eit", pid, &eit->header);
  printf(",\"body\":{\"opener\":{\"ts_id\":%u,\"network_id\":%u,\"segment_last_section_number\":%u,"
         "\"last_table_id\":%u},\"descriptors\":[],\"entries\":[",
         eit->transport_id, eit->network_id, eit->last_segment, eit->last_table_id);
  for (const struct dvb_table_eit_event* e = eit->event; e; e = e->next) {
    printf("%s{\"event_id\":%u,\"start_time\":", e == eit->event ? "" : ",", e->event_id);
    /* libdvbv5 converts an undefined start_time (all ones) as a date; its bytes are kept. */
    static const uint8_t kUndefined[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct tm t;
    memcpy(&t, &e->start, sizeof t); /* the member is packed */
    if (memcmp(e->dvbstart, kUndefined, sizeof kUndefined) == 0)
      printf("\"undefined\"");
    else
      ts_print_time(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    printf(",\"duration\":");
    ts_print_duration(e->duration);
    printf(",\"running_status\":%u,\"free_ca\":%u,\"descriptors\":", e->running_status, e->free_CA_mode);
    print_descriptors(e->descriptor);
    putchar('}');
  }
  printf("]}}\n");
  dvb_table_eit_free(eit);
  return 1;
}

struct kind {
  unsigned first_table_id, last_table_id;
  const char* name;
  int (*print)(unsigned, const uint8_t*, size_t);
};

/* libdvbv5 has no table of table_ids: a section goes to the parser of its table_id. */
static const struct kind kKinds[] = {
    {0x00, 0x00, "pat", print_pat}, {0x01, 0x01, "cat", print_cat}, {0x02, 0x02, "pmt", print_pmt},
    {0x40, 0x41, "nit", print_nit}, {0x42, 0x42, "sdt", print_sdt}, {0x46, 0x46, "sdt", print_sdt},
    {0x4E, 0x6F, "eit", print_eit},
};

static void on_section(uint16_t pid, const uint8_t* section, size_t length, void* ctx) {
  (void)ctx;
  for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; i++) {
    if (section[0] < kKinds[i].first_table_id || section[0] > kKinds[i].last_table_id) continue;
    /* The table parsers leave the CRC_32 to the reader of the section (dvb_read_section), which
     * tests it with dvb_crc32: over a whole section it gives 0. */
    uint8_t copy[TS_SECTION_MAX];
    memcpy(copy, section, length);
    if (dvb_crc32(copy, length, 0xFFFFFFFF) != 0)
      ts_print_error(kKinds[i].name, pid, section, length, "CRC_32 fails");
    else if (!kKinds[i].print(pid, section, length))
      ts_print_error(kKinds[i].name, pid, section, length, "not parsed");
    return;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.ts\n", argv[0]);
    return 2;
  }
  parms = dvb_fe_dummy();
  if (!parms) {
    fprintf(stderr, "dvb_fe_dummy failed\n");
    return 1;
  }
  parms->logfunc = log_to_stderr;
  printf("{\"typed_descriptor_tags\":[");
  for (unsigned tag = 0, n = 0; tag < 256; tag++)
    if (typed(tag)) printf("%s%u", n++ ? "," : "", tag);
  printf("]}\n");
  int status = ts_sections_read(argv[1], on_section, NULL) == 0 ? 0 : 1;
  dvb_fe_close(parms);
  return status;
}
