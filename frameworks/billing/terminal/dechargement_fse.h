#pragma once
// The invoices made on the portable reader terminal, unloaded in their two forms through one
// session layer and one record loop (dechargement_fse_tla.cpp):
//
//   form             request/record kind  group  identifier script               fleet tracking
//   ciphered         41 / 24, 04          72     "KOB_DFTControleIdentFact"       yes
//   non-ciphered     61 / 62, 0D          75     "KOB_DFTNCControleIdentFact"     none
//
// Request answer with code 04: the total size on 6 digits at 45, the number of invoices on 2
// digits at 51, the largest block in kilobytes at 53, the approval block from 54 to the end (at
// most 255 bytes, else 0xF0FF; the ciphered form also reads its characters 6 to 17, so there a
// block under 18 bytes is 0xF0FF too). An invoice's first block: status, code, the complement's
// length L and the complement (L is 0 in the non-ciphered form, else 0xF0FF), the last-invoice
// mark, the end-of-invoice mark, its data; a later block: status, code, the two marks, its data.
//
// Each invoice is one group of the output: its blocks joined into the first field, then the
// fields of the constant-field rows of the request's function (a copy from a field of the
// output, of at most 64 bytes and inside that field; a constant text; in the ciphered form a text
// of the business script "KOB_TLA_MajCplmt", taken inside that text). Every copy outside its
// source is 0xFFFF.
//
// The ciphered form also carries the terminal's fleet-tracking configuration article: turned
// into the invoice configuration article (B2 records of types A and B) appended to the first
// invoice's field, the approval block's characters 6 to 17 written as the version file of
// component type 18, and the article kept as the last one sent after a successful unload.
#include <cstdint>
#include <string>

#include "dechargement_tla.h"
#include "statuts_kob.h"
#include "zdata.h"

namespace kob::dechargement_fse {

// The fleet-tracking pieces of the ciphered form (common allocator; freed with the object).
struct Parc {
  uint8_t* article = nullptr;  // the terminal's configuration article
  uint64_t lg_article = 0;
  uint8_t* article_facture = nullptr;  // the invoice configuration article
  uint32_t lg_article_facture = 0;
  Parc() = default;
  Parc(const Parc&) = delete;
  Parc& operator=(const Parc&) = delete;
  ~Parc();
};

struct Forme {
  const char* nom_couche = nullptr;  // the session layer's name in the traces
  const char* nom_session = nullptr;
  uint8_t fonction_demande = 0;
  uint8_t nature = 0;
  uint16_t groupe = 0;
  const char* script_identifiant = nullptr;
  const char* script_taille = nullptr;
  // Null: the non-ciphered form.
  Parc* parc = nullptr;
};

// What an invoices request announced (code 04), its approval block copied.
struct Annonce {
  uint32_t total = 0;
  uint16_t nombre = 0;
  uint8_t bloc_max = 0;
  std::string homologation;
};
// The invoices request of the function and kind exchanged and its answer evaluated: the length
// check of the function, status 01 0xF000 + code (no context written back), else the context
// written back; 00 05 nothing to unload (0, the announce left empty); 00 04 the announce read
// (0xF0FF when it does not hold what its layout says); anything else 0xF000 + code.
Statut demander_factures(uint8_t fonction, uint8_t nature, const chargement::Liaison& l,
                         const dechargement::Ressources& r, const char* pcCodePorteur, const char* pcNumFact,
                         Annonce* a);

inline constexpr uint64_t HOMOLOGATION_MIN_CHIFFREE = 18;
inline constexpr uint64_t POSITION_AGREMENT = 6, TAILLE_AGREMENT = 12;
inline constexpr uint8_t COPIE_MAX = 64;

// The forms, without their fleet-tracking pieces (the ciphered form's are the caller's, per call).
inline constexpr Forme FORME_CHIFFREE{"usLECDechargerFSETLA", "KOB_DechgFSETLA", 41, 0x04, 72,
                                      "KOB_DFTControleIdentFact", "KOB_DFTCalculerTailleSortie", nullptr};
inline constexpr Forme FORME_NON_CHIFFREE{"usLECDechargerFSETLANC", "KOB_DechgFTLANC", 61, 0x0D, 75,
                                          "KOB_DFTNCControleIdentFact", "KOB_DFTNCCalculerTailleSortie", nullptr};

// The session layer of either form: parameters and identifier, (ciphered) the terminal's
// configuration article, the session, the request, the approval control, the record loop, the
// end of dialogue, the trimmed output.
Statut decharger(const Forme& f, const dechargement::Ressources& res, const char* pcCodePorteur,
                 const char* pcNumFact, ZData* ptZDataOut);

// The ciphered form's fleet-tracking steps (dechargement_fse_chiffrees.cpp): the terminal's
// configuration article asked of fleet tracking (a failure leaves it empty), and the approval
// characters written as component type 18's version file (the writer's status).
void demander_article(const dechargement::Ressources& res, Parc* parc);
Statut ecrire_agrement(const std::string& homologation);

}  // namespace kob::dechargement_fse
