#pragma once
// Acknowledgement returns (ARL) as a receiving centre writes them for a batch: the entities and
// the places of their useful fields come from the test norm's tables 400 to 402
// (fixtures/norme/kob/entites.txt), the batch's data from the batch zone that kobosx formatted.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace arl {

using Octets = std::vector<uint8_t>;

struct Erreur : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One entity pair of table 402 and, for its opening entity, the useful fields of tables 400/401.
struct Champ {
  unsigned position, longueur, slot;
};
struct Niveau {
  unsigned ouverture = 0, lg_ouverture = 0, fermeture = 0, lg_fermeture = 0;
  std::vector<Champ> champs;
};

// The entities of the norm: levels 1 (message) to 4 (acknowledgement), and the entity of the
// messages of another reference (the level-0x7F row).
struct Entites {
  Niveau niveaux[4];
  Niveau autre;
};

// Reads and checks the norm's entity rows: every level present, fields inside their entity
// (before the end character below level 1) in slots 1 to 10 of at most 80 bytes, room for the
// reference at 61 in the message.
Entites lire_entites(const std::string& dossier_norme);

// What a batch zone of KOB_FormaterLot (group 11 or 91) tells: the professional's number and the
// batch kind of its header record, its invoices (number and date of each 1A record).
struct Facture {
  std::string numero;
  std::string date;  // YYMMDD
};
struct Lot {
  std::string professionnel;
  bool fse = true;
  std::vector<Facture> factures;
};
Lot lire_lot(const Octets& zone);

// The outcome of one acknowledgement: the batch accepted, the batch rejected with a code, or
// one invoice (its rank in the batch, from 1) rejected with a code.
struct Issue {
  enum Sorte { ACCEPTE, LOT_REJETE, FACTURE_REJETEE } sorte = ACCEPTE;
  std::string code;
  unsigned rang = 1;
};
// "accepte", "lot:CODE" or "facture:CODE[:RANK]".
Issue lire_issue(const std::string& texte);

struct Demande {
  std::string numero_lot;     // 1 to 3 characters, completed on the left with "0"
  std::string date;           // date of the acknowledgement, DDMMYY
  std::string date_lot;       // date of the batch, DDMMYY
  std::string destinataire;   // 14 characters
  std::vector<Issue> issues;  // one acknowledgement each
  std::string reference = "930";
  unsigned messages = 1;
};

// The return text: `messages` times the message of that reference; for 930, one organism
// entity holding, per outcome, a batch entity and its acknowledgement.
std::string ecrire_retour(const Entites& e, const Lot& lot, const Demande& d);

}  // namespace arl
