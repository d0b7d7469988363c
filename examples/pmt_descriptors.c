/* The streams of every program, with their descriptors.
 *
 * A PAT decoder reads PID 0; each PAT names the PID of every program's PMT, and a PMT decoder is
 * attached for each program the first time it appears (from the PAT callback, which may create
 * other handles). Every packet is then pushed into the decoders of its PID. Each PMT version prints
 * its streams (stream_type and PID) and the descriptors of the program and of each stream as tag
 * and bytes. Descriptors arrive raw; the client decodes the ones it knows with their codec: here
 * the ISO 639 language descriptor (tag 0x0a), whose decoded record belongs to the descriptor and is
 * released with the table.
 *
 * Usage: pmt_descriptors FILE.ts
 */
#include <stdio.h>
#include <stdlib.h>

#include <sectab/descriptors/dr_0a.h>
#include <sectab/tables/pat.h>
#include <sectab/tables/pmt.h>

#define MAX_PROGRAMS 256

/* One PMT decoder per program number, on the PID the PAT gave it. */
struct program {
  uint16_t number;
  uint16_t pid;
  sectab_handle pmt;
};

static struct program programs[MAX_PROGRAMS];
static int program_count = 0;

static void print_descriptors(const char* indent, sectab_descriptor_t* d) {
  int i;
  for (; d != NULL; d = d->p_next) {
    printf("%sdescriptor 0x%02x:", indent, d->i_tag);
    for (i = 0; i < d->i_length; ++i) printf(" %02x", d->p_data[i]);
    printf("\n");
    if (d->i_tag == 0x0a) {
      /* Null when the bytes do not make an ISO 639 language descriptor (with a diagnostic line). */
      const sectab_iso639_dr_t* lang = sectab_DecodeISO639Dr(d);
      for (i = 0; lang != NULL && i < lang->i_code_count; ++i)
        printf("%s  language %c%c%c, audio type %u\n", indent, lang->code[i].iso_639_code[0],
               lang->code[i].iso_639_code[1], lang->code[i].iso_639_code[2], lang->code[i].i_audio_type);
    }
  }
}

static void on_pmt(void* data, sectab_pmt_t* pmt) {
  const sectab_pmt_es_t* es;
  (void)data;
  printf("PMT program %u version %u PCR PID 0x%04x\n", pmt->i_program_number, pmt->i_version, pmt->i_pcr_pid);
  print_descriptors("  ", pmt->p_first_descriptor);
  for (es = pmt->p_first_es; es != NULL; es = es->p_next) {
    printf("  stream type 0x%02x PID 0x%04x\n", es->i_type, es->i_pid);
    print_descriptors("    ", es->p_first_descriptor);
  }
  sectab_EmptyPMT(pmt); /* releases the streams and the descriptors with their decoded records */
  free(pmt);
}

static void on_pat(void* data, sectab_pat_t* pat) {
  const sectab_pat_program_t* p;
  int i;
  (void)data;
  for (p = pat->p_first_program; p != NULL; p = p->p_next) {
    if (p->i_number == 0) continue; /* the network PID, not a PMT */
    for (i = 0; i < program_count && programs[i].number != p->i_number; ++i) continue;
    if (i < program_count || program_count == MAX_PROGRAMS) continue;
    programs[i].number = p->i_number;
    programs[i].pid = p->i_pid;
    programs[i].pmt = sectab_AttachPMT(p->i_number, on_pmt, NULL);
    if (programs[i].pmt != NULL) ++program_count;
  }
  sectab_EmptyPAT(pat);
  free(pat);
}

int main(int argc, char** argv) {
  uint8_t packet[188];
  sectab_handle pat;
  uint16_t pid;
  FILE* f;
  int i;
  if (argc != 2 || (f = fopen(argv[1], "rb")) == NULL) {
    fprintf(stderr, "usage: %s FILE.ts\n", argv[0]);
    return 1;
  }
  pat = sectab_AttachPAT(on_pat, NULL);
  if (pat == NULL) return 1;
  while (fread(packet, sizeof packet, 1, f) == 1) {
    if (packet[0] != 0x47) continue;
    pid = (uint16_t)(((packet[1] & 0x1F) << 8) | packet[2]);
    if (pid == 0) sectab_PushPacket(pat, packet);
    for (i = 0; i < program_count; ++i)
      if (programs[i].pid == pid) sectab_PushPacket(programs[i].pmt, packet);
  }
  for (i = 0; i < program_count; ++i) sectab_DetachPMT(programs[i].pmt);
  sectab_DetachPAT(pat);
  fclose(f);
  return 0;
}
