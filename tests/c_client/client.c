/* A C99 client of the installed library: PAT, PMT and CAT generated, packetized, pushed into their
 * decoders and checked, with MPEG-2 descriptors generated and decoded on the way. It includes every
 * installed public header (sectab_all_headers.h is written from the installed tree at test time). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sectab_all_headers.h"

/* Tables make a round trip in memory: a filled record becomes a section chain, the chain becomes
   188-byte packets, and a decoder's callback stores the rebuilt table in a static pointer for
   comparison with the input. The comparison relies on the callback having run by the time the
   pushes return. Failed checks add to one shared counter, which decides the exit status. The table
   checks are written to run once per process, because the received pointers must start null and
   are not reset after the record is freed. */
static int failures = 0;

/* Evaluates its condition exactly once and, unlike assert, whatever NDEBUG says, so calls with
   side effects may stand inside it. A failure does not leave the caller, hence the separate null
   tests before pointers are used. The do/while form makes it one statement, as the unbraced if and
   for bodies need. */
#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                                \
    }                                                                            \
  } while (0)

/* Cuts each section of the chain into packets of the PID, every section starting a packet of its
 * own with pointer_field 0, the rest of its last packet stuffed with 0xFF. */
static void push_chain(sectab_handle h, const sectab_psi_section_t *s, uint16_t pid, uint8_t *cc) {
  uint8_t packet[188];
  for (; s != NULL; s = s->p_next) {
    const size_t size = 3 + (size_t)s->i_length;
    size_t done = 0;
    int first = 1;
    /* The first packet carries 183 section bytes, since pointer_field takes one, and later ones up
       to 184: a 1024-byte section takes six packets, 183 + 4 * 184 + 105. */
    while (done < size) {
      size_t pos = 4;
      size_t n;
      /* Refilled for each packet, so that no bytes of the previous one remain behind a short last
         piece. */
      memset(packet, 0xFF, sizeof packet);
      packet[0] = 0x47;
      /* 0x40 is payload_unit_start_indicator, set where a section begins; the low five bits are
         the top of the PID. PID 0x0100 gives 0x41 here and 0x00 in the next byte. */
      packet[1] = (uint8_t)((first ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
      packet[2] = (uint8_t)(pid & 0xFF);
      /* 0x10 means payload without adaptation field. The continuity counter belongs to the caller,
         so it runs on from one section to the next and wraps from 15 to 0. */
      packet[3] = (uint8_t)(0x10 | (*cc & 0x0F));
      *cc = (uint8_t)((*cc + 1) & 0x0F);
      if (first) packet[pos++] = 0x00;
      n = size - done < sizeof packet - pos ? size - done : sizeof packet - pos;
      memcpy(packet + pos, s->p_data + done, n);
      done += n;
      first = 0;
      sectab_PushPacket(h, packet);
    }
  }
}

static int count_sections(const sectab_psi_section_t *s) {
  int n = 0;
  for (; s != NULL; s = s->p_next) ++n;
  return n;
}

/* ---- PAT ---- */

static sectab_pat_t *received_pat = NULL;

static void on_pat(void *data, sectab_pat_t *pat) {
  CHECK(data == &received_pat);
  /* Fails on a second delivery: the sections of the chain must arrive together as one table. */
  CHECK(received_pat == NULL);
  received_pat = pat;
}

static void check_pat(void) {
  sectab_pat_t pat;
  sectab_psi_section_t *chain;
  sectab_handle h;
  const sectab_pat_program_t *p;
  uint8_t cc = 0;
  uint16_t i;
  int n = 0;

  sectab_InitPAT(&pat, 0x1234, 3, 1);
  /* A PAT section holds at most 1024 bytes, 12 of them header and CRC_32, which leaves room for
     (1024 - 12) / 4 = 253 programs; 300 therefore need two sections. */
  for (i = 1; i <= 300; ++i) CHECK(sectab_PATAddProgram(&pat, i, (uint16_t)(0x100 + i)) != NULL);
  chain = sectab_GenPATSections(&pat, 0);
  CHECK(chain != NULL);
  CHECK(count_sections(chain) == 2);
  /* Emptied before the chain is used, so the sections must hold their own bytes and not point into
     the record. */
  sectab_EmptyPAT(&pat);

  h = sectab_AttachPAT(on_pat, &received_pat);
  CHECK(h != NULL);
  if (h == NULL || chain == NULL) return;
  push_chain(h, chain, 0x0000, &cc);
  sectab_DeletePSISections(chain);
  /* The table is read after its decoder is gone: it belongs to the client from the callback on. */
  sectab_DetachPAT(h);

  CHECK(received_pat != NULL);
  if (received_pat == NULL) return;
  CHECK(received_pat->i_ts_id == 0x1234);
  CHECK(received_pat->i_version == 3);
  CHECK(received_pat->b_current_next == 1);
  for (p = received_pat->p_first_program; p != NULL; p = p->p_next) {
    ++n;
    /* n is raised first and so runs from 1 to 300, which also proves that program order survives
       the section boundary. */
    CHECK(p->i_number == n);
    CHECK(p->i_pid == 0x100 + n);
  }
  CHECK(n == 300);
  sectab_EmptyPAT(received_pat);
  free(received_pat);
}

/* ---- PMT with descriptors ---- */

static sectab_pmt_t *received_pmt = NULL;

static void on_pmt(void *data, sectab_pmt_t *pmt) {
  (void)data;
  CHECK(received_pmt == NULL);
  received_pmt = pmt;
}

static void check_pmt(void) {
  sectab_pmt_t pmt;
  sectab_pmt_es_t *es;
  sectab_ca_dr_t ca;
  sectab_iso639_dr_t lang;
  sectab_descriptor_t *ca_desc;
  sectab_descriptor_t *lang_desc;
  sectab_psi_section_t *chain;
  sectab_handle h;
  uint8_t cc = 0;

  memset(&ca, 0, sizeof ca);
  ca.i_ca_system_id = 0x0B00;
  ca.i_ca_pid = 0x0500;
  ca.i_private_length = 2;
  ca.i_private_data[0] = 0xAA;
  ca.i_private_data[1] = 0xBB;
  memset(&lang, 0, sizeof lang);
  lang.i_code_count = 1;
  /* Three characters without a terminator, which is why the decoded code is compared with memcmp. */
  memcpy(lang.code[0].iso_639_code, "eng", 3);
  lang.code[0].i_audio_type = 0x01;

  ca_desc = sectab_GenCADr(&ca, 0);
  lang_desc = sectab_GenISO639Dr(&lang, 0);
  CHECK(ca_desc != NULL && lang_desc != NULL);
  if (ca_desc == NULL || lang_desc == NULL) {
    sectab_DeleteDescriptors(ca_desc);
    sectab_DeleteDescriptors(lang_desc);
    return;
  }
  CHECK(ca_desc->i_tag == 0x09);
  CHECK(lang_desc->i_tag == 0x0A);

  sectab_InitPMT(&pmt, 7, 4, 1, 0x0101);
  CHECK(sectab_PMTAddDescriptor(&pmt, ca_desc->i_tag, ca_desc->i_length, ca_desc->p_data) != NULL);
  es = sectab_PMTAddES(&pmt, 0x1B, 0x0101);
  CHECK(es != NULL);
  if (es != NULL) CHECK(sectab_PMTESAddDescriptor(es, lang_desc->i_tag, lang_desc->i_length, lang_desc->p_data) != NULL);
  CHECK(sectab_PMTAddES(&pmt, 0x03, 0x0102) != NULL);
  /* The PMT was given tag, length and data, not these descriptors, so it must have copied the
     bytes for the generator to read them after this. */
  sectab_DeleteDescriptors(ca_desc);
  sectab_DeleteDescriptors(lang_desc);
  chain = sectab_GenPMTSections(&pmt);
  sectab_EmptyPMT(&pmt);
  CHECK(chain != NULL);

  h = sectab_AttachPMT(7, on_pmt, NULL);
  CHECK(h != NULL);
  /* The decoder is chosen by program number 7; 0x0100 appears in the packet headers alone. */
  if (h != NULL && chain != NULL) push_chain(h, chain, 0x0100, &cc);
  sectab_DeletePSISections(chain);
  sectab_DetachPMT(h);

  CHECK(received_pmt != NULL);
  if (received_pmt == NULL) return;
  CHECK(received_pmt->i_program_number == 7);
  CHECK(received_pmt->i_version == 4);
  CHECK(received_pmt->i_pcr_pid == 0x0101);
  CHECK(received_pmt->p_first_descriptor != NULL);
  if (received_pmt->p_first_descriptor != NULL) {
    const sectab_ca_dr_t *dec = sectab_DecodeCADr(received_pmt->p_first_descriptor);
    CHECK(dec != NULL);
    if (dec != NULL) {
      CHECK(dec->i_ca_system_id == 0x0B00);
      CHECK(dec->i_ca_pid == 0x0500);
      CHECK(dec->i_private_length == 2 && dec->i_private_data[1] == 0xBB);
    }
  }
  es = received_pmt->p_first_es;
  CHECK(es != NULL);
  if (es != NULL) {
    CHECK(es->i_type == 0x1B && es->i_pid == 0x0101);
    CHECK(es->p_first_descriptor != NULL);
    if (es->p_first_descriptor != NULL) {
      const sectab_iso639_dr_t *dec = sectab_DecodeISO639Dr(es->p_first_descriptor);
      CHECK(dec != NULL);
      if (dec != NULL) {
        CHECK(dec->i_code_count == 1);
        CHECK(memcmp(dec->code[0].iso_639_code, "eng", 3) == 0);
        CHECK(dec->code[0].i_audio_type == 0x01);
      }
    }
    /* The second stream was added without descriptors and must be the last in the list. */
    CHECK(es->p_next != NULL && es->p_next->i_type == 0x03 && es->p_next->p_next == NULL);
  }
  sectab_EmptyPMT(received_pmt);
  free(received_pmt);
}

/* ---- CAT ---- */

static sectab_cat_t *received_cat = NULL;

static void on_cat(void *data, sectab_cat_t *cat) {
  (void)data;
  CHECK(received_cat == NULL);
  received_cat = cat;
}

static void check_cat(void) {
  /* CA_system_ID 0x0B00, then three reserved bits set and a 13-bit PID: 0xE600 & 0x1FFF = 0x0600,
     the value expected after decoding. */
  static const uint8_t ca_body[4] = {0x0B, 0x00, 0xE6, 0x00};
  sectab_cat_t cat;
  sectab_psi_section_t *chain;
  sectab_handle h;
  uint8_t cc = 0;

  sectab_InitCAT(&cat, 9, 1);
  CHECK(sectab_CATAddDescriptor(&cat, 0x09, sizeof ca_body, ca_body) != NULL);
  chain = sectab_GenCATSections(&cat);
  sectab_EmptyCAT(&cat);
  CHECK(chain != NULL);
  h = sectab_AttachCAT(on_cat, NULL);
  CHECK(h != NULL);
  if (h != NULL && chain != NULL) push_chain(h, chain, 0x0001, &cc);
  sectab_DeletePSISections(chain);
  sectab_DetachCAT(h);

  CHECK(received_cat != NULL);
  if (received_cat == NULL) return;
  CHECK(received_cat->i_version == 9);
  CHECK(received_cat->p_first_descriptor != NULL);
  if (received_cat->p_first_descriptor != NULL) {
    const sectab_ca_dr_t *dec = sectab_DecodeCADr(received_cat->p_first_descriptor);
    CHECK(dec != NULL && dec->i_ca_pid == 0x0600);
  }
  sectab_EmptyCAT(received_cat);
  free(received_cat);
}

/* ---- sections, CRC, descriptors ---- */

static void check_core(void) {
  static const uint8_t check[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  sectab_descriptor_t *d;
  sectab_psi_section_t *s;
  uint32_t reg = 0xFFFFFFFFu;
  size_t i;

  /* CRC_32 taken byte by byte, high bit first, with no final inversion. The first step uses index
     0xFF ^ 0x31 = 0xCE. */
  for (i = 0; i < sizeof check; ++i) reg = (reg << 8) ^ sectab_crc32_table[(reg >> 24) ^ check[i]];
  CHECK(reg == 0x0376E6E7u);

  d = sectab_NewDescriptor(0x52, 1, check);
  CHECK(d != NULL && d->i_length == 1 && d->p_data[0] == '1' && d->p_next == NULL);
  sectab_DeleteDescriptors(d);

  s = sectab_NewPSISection(1024);
  CHECK(s != NULL);
  if (s == NULL) return;
  s->i_table_id = 0x42;
  s->b_syntax_indicator = 1;
  s->b_private_indicator = 0;
  s->i_extension = 1;
  s->i_version = 0;
  s->b_current_next = 1;
  s->i_number = 0;
  s->i_last_number = 0;
  /* The payload starts after the 8-byte long-form header and is empty here. */
  s->p_payload_start = s->p_data + 8;
  s->p_payload_end = s->p_payload_start;
  /* Counts what follows the length field: 5 header bytes and 4 of CRC_32, so the section is 12
     bytes long. */
  s->i_length = 9;
  /* Called once the fields are set, since it writes them into the section bytes that the validity
     test then reads. */
  sectab_BuildPSISection(s);
  CHECK(sectab_ValidPSISection(s) == 1);
  sectab_DeletePSISections(s);
}

int main(void) {
  check_core();
  check_pat();
  check_pmt();
  check_cat();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("C client: all checks passed\n");
  return 0;
}
