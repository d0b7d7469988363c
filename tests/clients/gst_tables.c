/* The tables of a transport stream file as GStreamer's MPEG-TS library reads them: every section,
 * reassembled by ts_sections.c, goes through gst_mpegts_section_new and the typed getter of its
 * type, and is printed as one JSON line (see ts_sections.h and tests/clients/client_tables.py). */
#include <gst/gst.h>
#include <gst/mpegts/mpegts.h>

#include <stdio.h>
#include <string.h>

#include "ts_sections.h"

/* The list stays the caller's: nothing here takes or drops a reference. A null list prints the
   same [] as an empty one, so the JSON field keeps its array type. */
static void print_descriptors(GPtrArray* list) {
  putchar('[');
  for (guint i = 0; list && i < list->len; i++) {
    const GstMpegtsDescriptor* d = g_ptr_array_index(list, i);
    if (i) putchar(',');
    /* data points at the tag byte: the body follows the tag and the length. */
    ts_print_descriptor(d->tag, d->length, d->data + 2);
  }
  putchar(']');
}

/* A time that the library gives as null becomes the JSON string "undefined", so the field stays
   present and its accessors are not called on a null pointer. */
static void print_time(GstDateTime* t) {
  if (!t) {
    printf("\"undefined\"");
    return;
  }
  ts_print_time(gst_date_time_get_year(t), gst_date_time_get_month(t), gst_date_time_get_day(t),
                gst_date_time_get_hour(t), gst_date_time_get_minute(t), gst_date_time_get_second(t));
}

/* Leaves the JSON object open, so each caller must print a body and the last brace. Callers run it
   only once their getter has succeeded; otherwise a refused section would leave half a line before
   the error line of on_section. */
static void head(const char* table, const GstMpegtsSection* s) {
  ts_print_head(table, s->pid, s->table_id, s->subtable_extension, s->version_number, s->current_next_indicator ? 1 : 0,
                s->section_number, s->last_section_number);
}

/* Shares its contract with the other table printers: 0 with nothing printed when the getter gives
   null, 1 after one whole line. An array without programs is not a refusal and prints "body":[]. */
static int print_pat(GstMpegtsSection* s) {
  GPtrArray* programs = gst_mpegts_section_get_pat(s);
  if (!programs) return 0;
  head("pat", s);
  printf(",\"body\":[");
  for (guint i = 0; i < programs->len; i++) {
    const GstMpegtsPatProgram* p = g_ptr_array_index(programs, i);
    /* Program number 0 carries the network PID here, the other numbers the PID of their PMT. */
    printf("%s{\"number\":%u,\"pid\":%u}", i ? "," : "", p->program_number, p->network_or_program_map_PID);
  }
  printf("]}\n");
  /* This getter hands its caller a reference to the array, unlike the getters that return a const
     structure owned by the section. */
  g_ptr_array_unref(programs);
  return 1;
}

static int print_pmt(GstMpegtsSection* s) {
  /* The section owns the PMT and its streams, so nothing is freed here and the pointers hold only
     until on_section drops the section. */
  const GstMpegtsPMT* pmt = gst_mpegts_section_get_pmt(s);
  if (!pmt) return 0;
  head("pmt", s);
  printf(",\"body\":{\"pcr_pid\":%u,\"descriptors\":", pmt->pcr_pid);
  print_descriptors(pmt->descriptors);
  printf(",\"es\":[");
  for (guint i = 0; i < pmt->streams->len; i++) {
    const GstMpegtsPMTStream* e = g_ptr_array_index(pmt->streams, i);
    printf("%s{\"type\":%u,\"pid\":%u,\"descriptors\":", i ? "," : "", e->stream_type, e->pid);
    print_descriptors(e->descriptors);
    putchar('}');
  }
  /* The bracket ends the stream list, the first brace the body and the second the object that head
     opened. */
  printf("]}}\n");
  return 1;
}

/* The body is the bare descriptor array, with no object around it. As with the PAT, the array
   reference belongs to this function and is dropped after printing. */
static int print_cat(GstMpegtsSection* s) {
  GPtrArray* descriptors = gst_mpegts_section_get_cat(s);
  if (!descriptors) return 0;
  head("cat", s);
  printf(",\"body\":");
  print_descriptors(descriptors);
  printf("}\n");
  g_ptr_array_unref(descriptors);
  return 1;
}

static int print_sdt(GstMpegtsSection* s) {
  const GstMpegtsSDT* sdt = gst_mpegts_section_get_sdt(s);
  if (!sdt) return 0;
  head("sdt", s);
  /* An SDT has no descriptor loop ahead of its services, so "descriptors" is a constant empty
     array that keeps the opener, descriptors, entries shape shared with the EIT, NIT and BAT. */
  printf(",\"body\":{\"opener\":{\"network_id\":%u},\"descriptors\":[],\"entries\":[", sdt->original_network_id);
  for (guint i = 0; i < sdt->services->len; i++) {
    const GstMpegtsSDTService* e = g_ptr_array_index(sdt->services, i);
    printf("%s{\"service_id\":%u,\"eit_schedule\":%d,\"eit_present\":%d,\"running_status\":%d,\"free_ca\":%d,"
           "\"descriptors\":",
           i ? "," : "", e->service_id, e->EIT_schedule_flag ? 1 : 0, e->EIT_present_following_flag ? 1 : 0,
           (int)e->running_status, e->free_CA_mode ? 1 : 0);
    print_descriptors(e->descriptors);
    putchar('}');
  }
  printf("]}}\n");
  return 1;
}

static int print_eit(GstMpegtsSection* s) {
  const GstMpegtsEIT* eit = gst_mpegts_section_get_eit(s);
  if (!eit) return 0;
  head("eit", s);
  printf(",\"body\":{\"opener\":{\"ts_id\":%u,\"network_id\":%u,\"segment_last_section_number\":%u,"
         "\"last_table_id\":%u},\"descriptors\":[],\"entries\":[",
         eit->transport_stream_id, eit->original_network_id, eit->segment_last_section_number, eit->last_table_id);
  for (guint i = 0; i < eit->events->len; i++) {
    const GstMpegtsEITEvent* e = g_ptr_array_index(eit->events, i);
    printf("%s{\"event_id\":%u,\"start_time\":", i ? "," : "", e->event_id);
    /* An event may have no start time, in which case print_time writes "undefined". */
    print_time(e->start_time);
    printf(",\"duration\":");
    /* The duration is in seconds: 5400 gives 5400 / 3600 = 1 hour, 90 % 60 = 30 minutes and 0
       seconds, printed as "01:30:00". */
    ts_print_duration(e->duration);
    printf(",\"running_status\":%d,\"free_ca\":%d,\"descriptors\":", (int)e->running_status, e->free_CA_mode ? 1 : 0);
    print_descriptors(e->descriptors);
    putchar('}');
  }
  printf("]}}\n");
  return 1;
}

/* The NIT and the BAT: the table's descriptors, then the transport streams. */
static void print_streams(GPtrArray* descriptors, GPtrArray* streams, int nit) {
  printf(",\"body\":{\"opener\":{},\"descriptors\":");
  print_descriptors(descriptors);
  printf(",\"entries\":[");
  for (guint i = 0; i < streams->len; i++) {
    /* GstMpegtsNITStream and GstMpegtsBATStream have the same members, but are two types. */
    guint16 ts_id, network_id;
    GPtrArray* loop;
    /* The array holds untyped pointers, so the compiler cannot check this choice: nit must match
       the list passed in, 1 from print_nit and 0 from print_bat. The three values are copied out
       so that one printf serves both types. */
    if (nit) {
      const GstMpegtsNITStream* e = g_ptr_array_index(streams, i);
      ts_id = e->transport_stream_id, network_id = e->original_network_id, loop = e->descriptors;
    } else {
      const GstMpegtsBATStream* e = g_ptr_array_index(streams, i);
      ts_id = e->transport_stream_id, network_id = e->original_network_id, loop = e->descriptors;
    }
    printf("%s{\"ts_id\":%u,\"orig_network_id\":%u,\"descriptors\":", i ? "," : "", ts_id, network_id);
    print_descriptors(loop);
    putchar('}');
  }
  printf("]}}\n");
}

static int print_nit(GstMpegtsSection* s) {
  const GstMpegtsNIT* nit = gst_mpegts_section_get_nit(s);
  if (!nit) return 0;
  head("nit", s);
  print_streams(nit->descriptors, nit->streams, 1);
  return 1;
}

static int print_bat(GstMpegtsSection* s) {
  const GstMpegtsBAT* bat = gst_mpegts_section_get_bat(s);
  if (!bat) return 0;
  head("bat", s);
  print_streams(bat->descriptors, bat->streams, 0);
  return 1;
}

static int print_tdt(GstMpegtsSection* s) {
  GstDateTime* t = gst_mpegts_section_get_tdt(s);
  if (!t) return 0;
  head("tdt", s);
  printf(",\"body\":{\"utc_time\":");
  print_time(t);
  printf("}}\n");
  /* The time is a reference of the caller's own, whereas print_tot reads a time that stays inside
     the section's structure. */
  gst_date_time_unref(t);
  return 1;
}

static int print_tot(GstMpegtsSection* s) {
  const GstMpegtsTOT* tot = gst_mpegts_section_get_tot(s);
  if (!tot) return 0;
  head("tot", s);
  printf(",\"body\":{\"utc_time\":");
  /* Unlike in print_tdt, where a null time has already returned 0, the time can be null here while
     the table itself is accepted. */
  print_time(tot->utc_time);
  printf(",\"descriptors\":");
  print_descriptors(tot->descriptors);
  printf("}}\n");
  return 1;
}

/* protocol_version is not among the members of GstMpegtsSCTESIT. */
static int print_sis(GstMpegtsSection* s) {
  const GstMpegtsSCTESIT* sit = gst_mpegts_section_get_scte_sit(s);
  if (!sit) return 0;
  head("sis", s);
  /* G_GUINT64_FORMAT supplies the right conversion for a 64-bit value on each platform, where a
     plain %u would misread the arguments after it. */
  printf(",\"body\":{\"encrypted_packet\":%d,\"encryption_algorithm\":%u,\"pts_adjustment\":%" G_GUINT64_FORMAT
         ",\"cw_index\":%u,\"splice_command_length\":%u,\"splice_command_type\":%d,\"descriptors\":",
         sit->encrypted_packet ? 1 : 0, sit->encryption_algorithm, sit->pts_adjustment, sit->cw_index,
         sit->splice_command_length, (int)sit->splice_command_type);
  print_descriptors(sit->descriptors);
  printf("}}\n");
  return 1;
}

/* One row per section type. The name is used only in the error line; a printed table gets its name
   from the printer's own call of head, so the two must agree. */
struct kind {
  GstMpegtsSectionType type;
  const char* name;
  int (*print)(GstMpegtsSection*);
};

/* Searched from the front by type, each of which occurs once, so the order of rows is free. A type
   without a row is reported as "unidentified". */
static const struct kind kKinds[] = {
    {GST_MPEGTS_SECTION_PAT, "pat", print_pat}, {GST_MPEGTS_SECTION_PMT, "pmt", print_pmt},
    {GST_MPEGTS_SECTION_CAT, "cat", print_cat}, {GST_MPEGTS_SECTION_SDT, "sdt", print_sdt},
    {GST_MPEGTS_SECTION_EIT, "eit", print_eit}, {GST_MPEGTS_SECTION_NIT, "nit", print_nit},
    {GST_MPEGTS_SECTION_BAT, "bat", print_bat}, {GST_MPEGTS_SECTION_TDT, "tdt", print_tdt},
    {GST_MPEGTS_SECTION_TOT, "tot", print_tot}, {GST_MPEGTS_SECTION_SCTE_SIT, "sis", print_sis},
};

/* Prints one JSON line for each section. The bytes passed in lie in the reassembly buffer, which
   the next section on the PID overwrites, so the library gets a copy and the error lines can still
   print the original. */
static void on_section(uint16_t pid, const uint8_t* section, size_t length, void* ctx) {
  (void)ctx;
  /* gst_mpegts_section_new takes the bytes over and frees them with the section. */
  GstMpegtsSection* s = gst_mpegts_section_new(pid, g_memdup2(section, length), length);
  if (!s) {
    ts_print_error("unknown", pid, section, length, "gst_mpegts_section_new refused the section");
    return;
  }
  size_t i = 0;
  while (i < G_N_ELEMENTS(kKinds) && kKinds[i].type != s->section_type) i++;
  /* Tested before kKinds is indexed, since i is then one past the last row. Reading section[0] is
     in range because a delivered section has at least its 3 header bytes. */
  if (i == G_N_ELEMENTS(kKinds))
    printf("{\"table\":\"unidentified\",\"pid\":%u,\"table_id\":%u}\n", pid, section[0]);
  else if (!kKinds[i].print(s))
    ts_print_error(kKinds[i].name, pid, section, length, "the typed getter refused the section");
  /* Comes after the printer and its error line, because most getters return structures that live
     inside the section. */
  gst_mpegts_section_unref(s);
}

/* Exits with 2 for wrong usage, 1 when the file could not be read to its end and 0 otherwise.
   Refused sections show only in the output and leave the status alone. */
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.ts\n", argv[0]);
    return 2;
  }
  /* GStreamer itself must be initialised first, then its MPEG-TS library, and both before the
     first section is parsed. */
  gst_init(NULL, NULL);
  gst_mpegts_initialize();
  return ts_sections_read(argv[1], on_section, NULL) == 0 ? 0 : 1;
}
