#pragma once
// Loading tablebin.kob, the reference tables of the billing services, from the tables directory.
//
// tablebin.kob is a binary table file of the common format (CRC of the bytes from offset 4 as
// four hexadecimal digits; header name "tablebin.kob"; the 4-character fields at offsets 18 and
// 38 are the tables version and the minimum version of the billing services the file requires;
// the first 16 characters of the comment are the label of the tables). Then come the tables, each
// a table header whose name is the table id in decimal, and exactly its announced count of records
// laid out as the table's record layout says (tables_reference.h). The loader reads them through
// the common binary readers of kobcommonosx and stops after the 107th table.
#include <cstdint>

// The versions of the product tables. In: the framework's table-format version and the minimum
// tables version; out, after the version check: the label and the version of the file.
struct VersionsPdT {
  char szVersionKOB[5];      // "0812"
  char szLibelleTables[17];  // 16 spaces before the load
  char szVersionTables[5];   // "0800", the minimum accepted, before the load
};

// Loads tablebin.kob of the directory into the 107 tables. Statuses: 0; 0xF802 null directory
// or versions; the common reader's 0xF610, 0xF630, 0xF640, 0xF660 increased by 2; 0xF622 versions
// out of range; 0xF652 a table id of 0, or an id met a second time; the first non-zero status of
// a record reader (0xF640 a record cut short, 0xF801 memory); 0xF672 tables that do not hold
// together (validation_tables.h), in which case every table is released before the answer. Any
// other failed load leaves the tables read so far; the caller releases them all with
// usGTSupprTables.
uint16_t usGTChargerTables(const char* pcRepertoireTables, VersionsPdT* pstVersions);

// Releases the 107 tables: the OR of their releases, so 0 when every table was loaded and 1 when
// at least one was not.
uint16_t usGTSupprTables();
