/* Sections of a transport stream file, reassembled per PID, and the JSON pieces that the client
 * programs print them with. */
#ifndef SECTAB_TESTS_CLIENTS_TS_SECTIONS_H
#define SECTAB_TESTS_CLIENTS_TS_SECTIONS_H

#include <stddef.h>
#include <stdint.h>

/* The longest section: 3 header bytes and a 12-bit section_length. */
#define TS_SECTION_MAX (3 + 4095)

/* Called with every complete section (table_id to the end of section_length) in stream order. */
typedef void (*ts_section_fn)(uint16_t pid, const uint8_t* section, size_t length, void* ctx);

/* Reads the whole file and hands over its sections; 0 when the file was read, -1 with a message on
 * stderr otherwise. */
int ts_sections_read(const char* path, ts_section_fn fn, void* ctx);

/* {"table":"NAME","pid":..,"table_id":..,"ext":..,"version":..,"current_next":..,"number":..,"last":..,
 * leaving the object open for the body. */
void ts_print_head(const char* table, unsigned pid, unsigned table_id, unsigned ext, unsigned version,
                   unsigned current_next, unsigned number, unsigned last);

/* bytes as a JSON string of lower-case hex digits. */
void ts_print_hex(const uint8_t* bytes, size_t length);

/* {"tag":..,"length":..,"data":"hex"}; data is left out when bytes is NULL. */
void ts_print_descriptor(unsigned tag, unsigned length, const uint8_t* bytes);

/* A NUL-terminated UTF-8 text as a JSON string. */
void ts_print_string(const char* text);

/* "YYYY-MM-DD hh:mm:ss" and "hh:mm:ss" as JSON strings. */
void ts_print_time(int year, int month, int day, int hour, int minute, int second);
void ts_print_duration(unsigned seconds);

/* {"table":"NAME","pid":..,"error":"TEXT","section":"hex"}: a section that the client did not parse. */
void ts_print_error(const char* table, unsigned pid, const uint8_t* section, size_t length, const char* text);

#endif
