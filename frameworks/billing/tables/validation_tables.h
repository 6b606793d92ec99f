#pragma once
// What a loaded tablebin.kob must hold together before any lookup reads it. The lookups and the
// invoice formatting walk from a record to its children by index (a first index, stored or
// derived, and a count) and read the children without checking the child table's count again;
// the cipher request copies 255 bytes of each key text; the parity lookup reads the first three
// records of table 613. A file that breaks one of these rules would make a later read (or, for
// the CRL buffer, a write) fall outside an array, so the load refuses it instead.
//
// Rules, checked in this order over the loaded tables:
//   1. no derived index wraps: the running sum of its count field, up to the record, fits the
//      index (16 bits, 8 bits for table 501);
//   2. every record's children lie within its child table (first index + count <= the child
//      table's count; a record with no child is not checked): 210>211, 211>293, 211>213 (its
//      condition number counts from 1), 240>241, 240>244, 241>242, 242>243, 244>245, 260>261,
//      260>262 (its leading records), 292>291 (the portion of the CRL buffer), 294>295, 300>301,
//      400>401 (through g_usDYNChampEntite), 501>502, 551>552, 553>554, 600>605, 601>602, each
//      record of 602 within 603, 610>611, 611>612, 614>615, 617>618, 900>901, 900>902, 902>903,
//      953>954;
//   3. table 613 holds at least 3 records;
//   4. no text of table 610 exceeds 255 characters.
// The first broken rule is traced (category "KOB", module 1, error level) and answered.
#include <cstdint>

namespace kob::tables {

// 0 when the loaded tables hold together, else KOB_ERR_COHERENCE_KOB.
uint16_t valider_tables();

}  // namespace kob::tables
