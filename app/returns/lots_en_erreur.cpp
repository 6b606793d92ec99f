// Recovery of rejected batches and closing of batches without acknowledgement.
#include "lots_en_erreur.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache_historique.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "etats.h"
#include "index_lots.h"
#include "jour_de_travail.h"
#include "journal.h"
#include "modele_pj.h"
#include "profils.h"
#include "retours_commun.h"
#include "services_installables.h"
#include "services_pont.h"

using namespace thelvane::cp1252;
namespace r = thelvane::retours;
namespace fse = thelvane::fse;

namespace {

// 48 x 60 minutes: how long a sent batch may wait before the watch acts on it.
constexpr uint64_t kMinutes48Heures = 2880;
// 15 x 24 x 60 minutes, counted from the batch's `Attente` key.
constexpr uint64_t kMinutes15Jours = 21600;
// Number of rows allocated for the marker list, and so the most batches one pass of the watch
// handles.
constexpr int32_t kMaxMarqueurs = 999;
constexpr uint32_t kAnneeBase = 1997;
// Serves as key value, export text and journal text. Once it is in a batch's `Erreur`, the key is
// no longer empty, so the watch skips the batch and a later acknowledgement does not match it.
constexpr const char* kSansARL = "sans ARL";

// An identifier's numeric value; a text that is not a number counts as 0.
uint64_t valeur(std::string_view texte) {
  // The whole text must be digits: "000000012" gives 12, "12A" gives 0, and so does a number too
  // large for 64 bits. Comparing values instead of texts makes leading zeros irrelevant.
  uint64_t v = 0;
  const auto [fin, err] = std::from_chars(texte.data(), texte.data() + texte.size(), v);
  return (err != std::errc() || fin != texte.data() + texte.size()) ? 0 : v;
}

// Minutes since 1997 of an AAAAMMJJHHMM text; nothing when it does not read so.
std::optional<uint64_t> minutes(std::string_view horodatage) {
  // The first 8 characters are the date and the next 4 the time: "202403051430" gives 20240305 and
  // 1430. Anything after the twelfth character is ignored.
  if (horodatage.size() < 12) return std::nullopt;
  uint64_t date = 0, heure = 0;
  if (std::from_chars(horodatage.data(), horodatage.data() + 8, date).ec != std::errc() ||
      std::from_chars(horodatage.data() + 8, horodatage.data() + 12, heure).ec != std::errc())
    return std::nullopt;
  return DateMinutesDepuis(date, heure, kAnneeBase);
}

// Stands in until a real watch is registered: it reports the service as unavailable and returns 0,
// so the caller can call through the pointer without a test.
int32_t surveillance_pj_non_disponible(int64_t) {
  Service_NonDisponible("PJ_SurveillerEnvois");
  return 0;
}

// Holder of the registered watch, returned by reference so that Lots_DefinirSurveillancePJ can
// replace it. It is never null, because that function puts the default back when given null.
SurveillancePJ& surveillance_pj() {
  static SurveillancePJ s = &surveillance_pj_non_disponible;
  return s;
}

std::string persistante() {
  return r::info_ajouter(
      "Erreur persistante",
      {" :\n>> Des FSE/DRE sont définitivement en erreur de télétransmission et vraisemblablement "
       "non prises en compte."_w1252,
       "\n>> Ces FSE/DRE doivent être rééditées par le circuit papier traditionnel."_w1252,
       "\n     (relire ces factures et imprimer un duplicata)"});
}

void montrer_persistante() { r::montrer_resultat(persistante(), "Avertissement"); }

// Whether the recoveries are taken again after a kill (RepriseRecuperation).
bool& en_reprise() {
  // One flag for the whole process, read by the export and `Info` helpers so that it need not pass
  // through every call. RepriseRecuperation sets and restores it.
  static bool reprise = false;
  return reprise;
}

// The invoice's export line, once: taken again, a line already in the file is not added.
// False when it was there already.
bool exporter_facture(const char* id, bool dre, char fse_lettre) {
  // True here means "not already done": with the export switched off, the callers must still write
  // their journal line.
  if (!r::parametre_oui("Export_FSE")) return true;
  // Callers give the FSE letter, and the DRE letter is the next one: 'X' becomes 'Y', 'I' becomes
  // 'J'.
  const char lettre = dre ? static_cast<char>(fse_lettre + 1) : fse_lettre;
  if (en_reprise() && r::ligne_exportee("FSE.par", Export_Ligne(id, lettre, nullptr))) return false;
  Export_AjouterLigne("FSE.par", id, lettre, nullptr);
  return true;
}

void journal_erreur_facture(int64_t fenetre, const std::string& id, bool dre) {
  Journal_Ecrire(fenetre, dre ? "Erreur sur DRE" : "Erreur sur FSE", id.c_str(), "");
}

// `info` with `piece` appended (within 511 characters), unless a recovery taken again finds it
// there already.
bool deja_ajoute(const std::string& info, std::string_view piece) {
  // Only the end of `info` is examined, since that is where a piece is appended. Outside a resumed
  // recovery the same text may be added again. The empty piece is excluded because every string
  // ends with it.
  return en_reprise() && !piece.empty() && info.ends_with(piece);
}

// What the helpers need to know about one batch, gathered once by lot_de. The watch then replaces
// `index` with the path it derives from the marker.
struct Lot {
  std::string numero;
  bool dre;
  std::string index;     // the batch's index file
  std::string factures;  // the invoice directory
  std::string dossier;   // the batches directory
};

// Empty when the identifier yields no file name; the recovery loop then skips that invoice.
std::string index_facture(const Lot& l, const std::string& id) {
  const std::string nom = fse::nom_facture(id, ".hif");
  return nom.empty() ? std::string() : fse::chemin_dans(l.factures, nom);
}

// Decides once for the whole batch. `demander` at 0 refuses without asking, Recyclage "O" accepts
// after an information text, "N" refuses, and any other value, including the default "R", asks the
// user.
bool recuperation_acceptee(int64_t fenetre, const std::string& lot, int32_t demander) {
  if (demander == 0) return false;
  const char choix = r::parametre("Recyclage", "R");
  if (choix == 'O') {
    r::montrer_resultat(
        r::info_ajouter(r::texte("Tentative de récupéreration du lot "_w1252),
                        {lot, " en erreur.", "\n>> Déverrouillage des FSE/DRE récupérables,"_w1252,
                         "\n>> Ces FSE/DRE peuvent sinon être refaites en les relisant et en "
                         "utilisant le circuit papier traditionnel, avant de les éliminer "
                         "définitivement."_w1252}),
        "Information");
    return true;
  }
  if (choix == 'N') return false;
  const std::string texte =
      r::texte("Voulez-vous récupérer le lot "_w1252) + lot + " en erreur ?" +
      r::texte("\n>> Si oui, déverrouillage des FSE/DRE récupérables,"_w1252) +
      r::texte("\n>> Sinon, les FSE/DRE devront être refaites en les relisant et en utilisant "
                  "le circuit papier traditionnel."_w1252);
  // Only an explicit yes accepts; any other answer condemns the invoices of the batch.
  return Pont_BoiteMessage(fenetre, texte.c_str(), "Erreur détectée - choix du traitement"_w1252.c_str(),
                      thelvane::coquille::kBoiteAvertissement | thelvane::coquille::kBoiteOuiNon) ==
         thelvane::coquille::kReponseOui;
}

// The grouping key of an invoice tagged with its batch: padded, cut at its last '/', "/<lot>".
void marquer_regroupement(const Lot& l, const std::string& index, const std::string& id) {
  const std::string cle = r::cle_partie("Regroup", l.dre);
  std::string regroup = r::lire(index, id, cle, 76);
  // The padding puts the tag at a fixed position: a short FSE key is filled to 40 characters and
  // "/012" follows, 44 in all. For DRE, 71 plus "/ABC" makes 75.
  const std::size_t minimum = l.dre ? 71 : 40;
  if (regroup.size() < minimum) regroup.append(minimum - regroup.size(), ' ');
  // A key that would exceed 75 characters with its tag is left untouched instead of being cut; the
  // read above allows for that length.
  if (regroup.size() + l.numero.size() + 1 > 75) return;
  // An earlier batch tag is replaced, not stacked: "...   /010" becomes "...   /012".
  const std::size_t barre = regroup.rfind('/');
  if (barre != std::string::npos) regroup.resize(barre);
  regroup += "/" + l.numero;
  r::ecrire(index, id, cle, regroup.c_str());
}

void copier_sortie(char* sortie, std::string_view texte) {
  if (sortie == nullptr) return;
  // Longer text is cut to the buffer size, and the terminator is always written. An empty text
  // therefore clears the output.
  const std::size_t n = std::min(texte.size(), kTailleSortieRecuperation - 1);
  std::memcpy(sortie, texte.data(), n);
  sortie[n] = '\0';
}

// An invoice that the batch's recovery puts back to be batched again.
void remettre_facture(int64_t fenetre, const Lot& l, const std::string& index,
                      const std::string& id, char* sortie, const char* raison) {
  // Three outcomes: already put back by this same recovery before a kill, already sent again
  // earlier and so in persistent error, or put back now. The resend key and the batch number in
  // the `Dans` key tell them apart.
  const std::string reemission = r::cle_partie("Réémission"_w1252.c_str(), l.dre);
  std::string deja = r::lire(index, id, reemission, 8);
  // A missing key means the invoice was never sent again. Below, any value not starting with "N"
  // or "n" counts as sent again.
  if (deja.empty()) deja = "N";
  const std::string info = r::lire(index, id, "Info", r::kTailleInfo);
  const std::string cle_dans = r::cle_partie("Dans", l.dre);
  // Putting an invoice back clears this key. During a resumed recovery, a resend mark without this
  // batch number therefore shows that the invoice was handled before the kill, whereas one still
  // in the batch had been sent again earlier.
  const bool dans_le_lot = r::lire(index, id, cle_dans, 8) == l.numero;
  const bool remise = std::toupper(static_cast<unsigned char>(deja[0])) != 'N';
  if (remise && en_reprise() && !dans_le_lot) {
    // Put back by this recovery before a kill: its error mark, written again with the batch's,
    // goes again.
    r::ecrire(index, id, r::cle_partie("Erreur", l.dre), nullptr);
    exporter_facture(id.c_str(), l.dre, 'I');
  } else if (remise) {
    // The invoice keeps its sent file and its batch: only `Info` changes, and its number goes to
    // the output so that the caller names it as eliminated.
    if (!deja_ajoute(info, "Erreur persistante"))
      r::ecrire(index, id, "Info", r::info_suite(info, "Erreur persistante").c_str());
    montrer_persistante();
    if (exporter_facture(id.c_str(), l.dre, 'X')) journal_erreur_facture(fenetre, id, l.dre);
    copier_sortie(sortie, id);
  } else {
    const std::string envoye = fse::nom_facture(id, l.dre ? ".dr_" : ".fs_");
    // The sent file is the evidence that the invoice can be reopened. After a kill between the
    // rename and the key write it is gone, so the condition below also accepts an invoice still
    // marked in the batch.
    const bool a_remettre =
        !envoye.empty() && r::fichier_existe(fse::chemin_dans(l.factures, envoye));
    // Renamed before the keys are written: the `Dans` key, still set at this point, is what lets a
    // resumed recovery finish the job.
    if (a_remettre)
      fse::renommer_etat(l.factures, envoye, fse::nom_facture(id, l.dre ? ".dre" : ".fse"));
    // Its keys in one write: a kill leaves it either still marked in the batch (and put back
    // by the recovery taken again) or put back whole.
    if (a_remettre || (en_reprise() && dans_le_lot)) {
      // The separator appears only when there is earlier text: an `Info` of "ABC" becomes "ABC -
      // FSE/DRE dans un lot en erreur déverrouillée", while an empty one starts directly with
      // "FSE/DRE".
      const std::string suite =
          r::info_ajouter(info, {info.empty() ? "" : " - ", "FSE/DRE ", raison,
                                 " déverrouillée"_w1252});
      const std::string cle_envoi = r::cle_partie("Envoi", l.dre),
                        cle_erreur = r::cle_partie("Erreur", l.dre);
      Ini_EcrireClesSynchronise(index.c_str(), {{id.c_str(), cle_dans.c_str(), nullptr},
                                                {id.c_str(), cle_envoi.c_str(), nullptr},
                                                {id.c_str(), reemission.c_str(), "O"},
                                                {id.c_str(), "Info", suite.c_str()},
                                                {id.c_str(), cle_erreur.c_str(), nullptr}});
    }
    exporter_facture(id.c_str(), l.dre, 'I');
  }
  // Refreshed last, after the key writes of whichever branch ran, so that the cache entry is
  // rebuilt from the final state.
  Cache_MettreAJourEntree(l.factures.c_str(), index.c_str(), id.c_str());
}

// Marks an invoice in error without renaming its file or taking it out of the batch. It serves the
// rejected invoice of an accepted recovery and every invoice of a refused one, hence the two
// texts.
void condamner_facture(int64_t fenetre, const Lot& l, const std::string& index,
                       const std::string& id, char* sortie, bool acceptee) {
  const std::string info = r::lire(index, id, "Info", r::kTailleInfo);
  const std::string_view texte = acceptee ? "<< FSE/DRE en erreur et rejetée"_w1252.vue()
                                          : std::string_view("<< FSE/DRE en erreur");
  // The test uses the prefix and the text together, exactly as they are appended below; changing
  // one without the other would add the mark twice in a resumed recovery.
  if (!deja_ajoute(info, std::string("\xFF\x81\x30") + std::string(texte)))
    r::ecrire(index, id, "Info", r::info_ajouter(info, {"\xFF\x81\x30", texte}).c_str());
  if (exporter_facture(id.c_str(), l.dre, 'X')) journal_erreur_facture(fenetre, id, l.dre);
  // An accepted recovery reports the invoice eliminated. A refused one reports "****", since no
  // single invoice stands for the batch.
  copier_sortie(sortie, acceptee ? std::string_view(id) : std::string_view("****"));
  Cache_MettreAJourEntree(l.factures.c_str(), index.c_str(), id.c_str());
}

Lot lot_de(const char* numero) {
  Lot l;
  l.numero = numero;
  l.dre = fse::lot_de_dre(l.numero);
  l.dossier = fse::repertoire_lots();
  l.factures = fse::repertoire_factures();
  l.index = fse::index_lot(l.numero);
  return l;
}

// Takes the FSE letter and moves to the next one for a DRE batch, like exporter_facture, but
// without looking for a line already exported.
void exporter_lot(const Lot& l, char lettre_fse, const char* texte) {
  if (r::parametre_oui("Export_Lots"))
    Export_AjouterLigne("Lots.par", l.numero.c_str(),
                        l.dre ? static_cast<char>(lettre_fse + 1) : lettre_fse, texte);
}

void info_lot(const Lot& l, std::string_view texte) {
  const std::string info = r::lire(l.index, l.numero, "Info", r::kTailleInfo);
  r::ecrire(l.index, l.numero, "Info", r::info_suite(info, texte).c_str());
}

void erreur_persistante_lot(const Lot& l) {
  info_lot(l, "Erreur persistante");
  // The literal is split after \x60 because the "E" that follows is a hex digit and would be read
  // as part of the escape.
  InfoUpdate_FSE(l.numero.c_str(), "\xFF\x81\x60""Erreur persistante");
  montrer_persistante();
}

// `Erreur` "sans ARL" in the batch and its invoices, with exports and journal.
void sans_arl(int64_t fenetre, const Lot& l, bool acquitter) {
  // Filling `Erreur` closes the batch: later passes of the watch stop on it. The invoices get the
  // same value under the key of their own part.
  r::ecrire(l.index, l.numero, "Erreur", kSansARL);
  ItemUpdate_FSE(l.numero.c_str(), r::cle_partie("Erreur", l.dre).c_str(), kSansARL);
  exporter_lot(l, 'X', kSansARL);
  // This call takes the final letter, so the choice between FSE and DRE is made here instead of in
  // a helper.
  if (r::parametre_oui("Export_FSE"))
    KOB_Touche_Factures_du_lot_str(l.numero.c_str(), "FSE.par", l.dre ? 'Y' : 'X', nullptr);
  Journal_Ecrire(fenetre, "Erreur sur lot", l.numero.c_str(), kSansARL);
  if (acquitter && r::parametre_oui("Marque_acquitte")) Lot_AcquitterLot(l.numero.c_str());
}

// Treats the batch as if an acceptance had arrived: `Erreur` at "0", export letter 'A', and the
// same closing calls as a positive acknowledgement. The FSE key and letter are fixed because
// surveiller_lot excludes DRE batches before coming here.
void lot_degrade(int64_t fenetre, const Lot& l) {
  r::ecrire(l.index, l.numero, "Erreur", "0");
  ItemUpdate_FSE(l.numero.c_str(), "ErreurFSE", "0");
  info_lot(l, "Lot en mode dégradé"_w1252);
  exporter_lot(l, 'A', "0");
  if (r::parametre_oui("Export_FSE"))
    KOB_Touche_Factures_du_lot_str(l.numero.c_str(), "FSE.par", 'A', nullptr);
  Journal_Ecrire(fenetre, "ARL lot dégradé"_w1252.c_str(), l.numero.c_str(), "0");
  if (r::parametre_oui("Marque_acquitte")) {
    Lot_AcquitterFactures(l.numero.c_str());
    Lot_AcquitterLot(l.numero.c_str());
    Lot_AcquitterB2(l.numero.c_str());
  }
}

void remettre_lot(const Lot& l, const std::string& marqueur) {
  // The marker "File0012.lo_" becomes "File0012.lot": only the last character changes. Without a
  // marker file the keys are still reset.
  if (r::fichier_existe(marqueur)) {
    std::string attente = marqueur;
    attente.back() = 't';
    std::rename(marqueur.c_str(), attente.c_str());
  }
  r::ecrire(l.index, l.numero, "Dans", nullptr);
  // With `Envoi` cleared, the watch no longer measures a wait for this batch until a new sending
  // date is written.
  r::ecrire(l.index, l.numero, "Envoi", nullptr);
  ItemUpdate_FSE(l.numero.c_str(), r::cle_partie("Envoi", l.dre).c_str(), nullptr);
  r::ecrire(l.index, l.numero, r::texte("Réémission"_w1252), "O");
  ItemUpdate_FSE(l.numero.c_str(), r::cle_partie("Réémission"_w1252.c_str(), l.dre).c_str(), "O");
  info_lot(l, "Lot sans ARL déverrouillé"_w1252);
  exporter_lot(l, 'I', kSansARL);
}

// One batch marker of the watch; true when the batch passed the 48-hour test.
bool surveiller_lot(int64_t fenetre, const std::string& marqueur, uint64_t reception,
                    const std::string& identifiant) {
  // Works through the checks from cheapest to most costly and returns false, changing nothing, as
  // soon as one fails. Past the 48-hour test, the outcome depends on the batch type, its waiting
  // date, whether it was already sent again, and finally Recyclage.
  const std::size_t barre = marqueur.rfind('/');
  const std::string nom = barre == std::string::npos ? marqueur : marqueur.substr(barre + 1);
  // The batch number is characters 5 to 7 of the name, counted from 0: "File0012.lo_" gives "012".
  // A shorter name cannot contain it.
  if (nom.size() < 8) return false;
  const std::string numero = nom.substr(5, 3);
  // The number comes from a file name and goes into other file names, so it is checked before any
  // path is built.
  if (!fse::element_de_nom_sur(numero)) return false;
  Lot l = lot_de(numero.c_str());
  // A fixed buffer because the marker path is rewritten in place into that of the ".hil" index.
  char index[kTailleCheminDescripteur];
  std::snprintf(index, sizeof index, "%s", marqueur.c_str());
  if (NommerDescripteurGlobal(index, sizeof index, ".hil") == 0) return false;
  l.index = index;

  // When an identifier is configured, batches of other emitters in the same directory are left
  // alone. An empty identifier lets all batches through.
  if (!identifiant.empty() &&
      fse::numps_de_numemet(r::lire(l.index, numero, "NumEmet", 15)) != identifiant)
    return false;
  const std::string envoi = r::lire(l.index, numero, "Envoi", 16);
  // No sending date means there is no wait to measure, and a filled `Erreur` means the batch is
  // already settled.
  if (envoi.empty() || !r::lire(l.index, numero, "Erreur", 16).empty()) return false;
  const std::optional<uint64_t> envoye = minutes(envoi);
  // The wait runs to the last reception, not to the present time, so a batch is not given up while
  // nothing has been received. Sent on 1 March at 08:00, it passes with a reception on 3 March at
  // 08:00 (2880) but not at 07:59. The order test comes first because the unsigned difference
  // would wrap to a huge value.
  if (!envoye || reception < *envoye || reception - *envoye < kMinutes48Heures) return false;

  const std::string type = r::lire(l.index, numero, "Type", 8);
  const std::string attente = r::lire(l.index, numero, "Attente", 16);
  const bool reemis = Lot_MarquerReemission(numero.c_str()) == 1;
  // The order of these branches matters: a waiting date is examined before the resend mark, so a
  // batch sent again is still given its 15 days when `Attente` is filled.
  if (!reemis && !l.dre && (type == "OSKA" || type == "DEGRADE")) {
    lot_degrade(fenetre, l);
  } else if (!attente.empty()) {
    const std::optional<uint64_t> depuis = minutes(attente);
    // Before the 15 days are over, or when the date cannot be read, nothing is written and the
    // batch is looked at again on the next pass.
    if (depuis && reception >= *depuis && reception - *depuis >= kMinutes15Jours) {
      erreur_persistante_lot(l);
      sans_arl(fenetre, l, false);
    }
  } else if (reemis) {
    // A batch already sent once more is not put back again: it ends in persistent error.
    erreur_persistante_lot(l);
    sans_arl(fenetre, l, true);
  } else {
    const char choix = r::parametre("Recyclage", "R");
    bool oui = choix == 'O';
    // Only "O" and "N" avoid the question. Any other value, including the default, asks for each
    // batch.
    if (choix != 'O' && choix != 'N') {
      const std::string texte = r::texte("Déverrouiller le lot "_w1252) + numero + " ?";
      oui = Pont_BoiteMessage(fenetre, texte.c_str(), "Pas d'ARL sous 48 heures",
                         thelvane::coquille::kBoiteAvertissement |
                             thelvane::coquille::kBoiteOuiNon) == thelvane::coquille::kReponseOui;
    }
    if (oui) {
      remettre_lot(l, marqueur);
    } else {
      info_lot(l, "Lot sans ARL");
      sans_arl(fenetre, l, true);
    }
  }
  Cache_MettreAJourEntree(l.dossier.c_str(), l.index.c_str(), numero.c_str());
  return true;
}

}  // namespace

// Sets the flag for the lifetime of the object and remembers the earlier value, so nested uses
// work and the flag is restored on an early return or an exception.
RepriseRecuperation::RepriseRecuperation(bool reprise) : avant_(en_reprise()) {
  en_reprise() = reprise;
}
RepriseRecuperation::~RepriseRecuperation() { en_reprise() = avant_; }

int32_t Lot_RecupererEnErreur(int64_t fenetre, const char* numero, const char* facture,
                              char* sortie, int32_t demander, const char* raison) {
  // Cleared before anything can return, so the caller finds a valid string, empty when no invoice
  // was eliminated.
  copier_sortie(sortie, "");
  if (numero == nullptr) return 0;
  try {
    const Lot l = lot_de(numero);
    // Decided before the loop, so that the user answers once per batch and no invoice has been
    // touched yet.
    const bool acceptee = recuperation_acceptee(fenetre, l.numero, demander);
    if (!r::dossier_existe(l.dossier) || !r::dossier_existe(l.factures)) return 0;
    // "0", null or a text that is not a number names no particular invoice: those with a non-zero
    // number then all follow the batch's decision.
    const uint64_t en_erreur = valeur(facture == nullptr ? "0" : facture);
    for (const std::string& id : fse::factures_du_lot(l.numero)) {
      const std::string index = index_facture(l, id);
      if (index.empty()) continue;
      if (valeur(id) != en_erreur) {
        // Done even when the recovery is refused: the tag records the batch the invoice was in,
        // whatever happens to it next.
        marquer_regroupement(l, index, id);
        if (demander == 1 && acceptee) {
          remettre_facture(fenetre, l, index, id, sortie, raison == nullptr ? "" : raison);
          continue;
        }
      }
      condamner_facture(fenetre, l, index, id, sortie, acceptee);
    }
  } catch (const std::bad_alloc&) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "Deverrouille FSE", 0x08);
    // Invoices handled before the allocation failed keep their new state; nothing is rolled back.
    return 1;
  }
  return 0;
}

int32_t Lots_DeverrouillerSansARL(int64_t fenetre) {
  const std::string dossier = fse::repertoire_lots();
  if (r::dossier_existe(dossier)) {
    const std::string recept = fse::chemin_dans(dossier, "Recept");
    const std::string date = r::lire(recept, "Dernière_réception"_w1252, "Date", 16);
    const std::optional<uint64_t> reception = minutes(date);
    // Without a readable reception date no wait can be measured, so the function stops here and
    // the attachment watch below is not run either.
    if (!reception) return 1;
    try {
      auto lignes = std::make_unique<char[][kTailleLigneListe]>(kMaxMarqueurs);
      int32_t n = ListerRepertoire(lignes.get(), dossier.c_str(), kMaxMarqueurs, "*.lo_");
      // The second listing is tried only when the first finds no marker, and fills the same
      // buffer.
      if (n == 0)
        n = DescripteurGlobal_Parcourir(
            reinterpret_cast<char (*)[kTailleCheminDescripteur]>(lignes.get()), dossier.c_str(),
            kMaxMarqueurs, ".lo_");
      // Keeps the loop within the rows allocated, whatever count the listing returned.
      n = std::min(n, kMaxMarqueurs);
      const std::string identifiant =
          Ini_LireCle("PS", "Identifiant", "", Chemin_ProfilPrincipal(), 9);
      for (int32_t i = 0; i < n; ++i) surveiller_lot(fenetre, lignes[i], *reception, identifiant);
    } catch (const std::bad_alloc&) {
      KOB_Err_Message(fenetre, "Erreur d'allocation", "Déverrouille Lots"_w1252.c_str(), 0x08);
      return 1;
    }
  }
  // The same watch over the batches of scanned documents belongs to the attachments.
  surveillance_pj()(fenetre);
  return 0;
}

// Returns the watch that was in place, so a caller can put it back later; null restores the
// default one.
SurveillancePJ Lots_DefinirSurveillancePJ(SurveillancePJ surveillance) {
  const SurveillancePJ avant = surveillance_pj();
  surveillance_pj() = surveillance != nullptr ? surveillance : &surveillance_pj_non_disponible;
  return avant;
}

int32_t Reception_EnregistrerDate() {
  char maintenant[16];
  MaintenantAAAAMMJJHHMM(maintenant);
  std::string date = maintenant;
  // When a working date is configured it replaces the clock, with "0000" as the time: 5 March 2024
  // is recorded as "202403050000". The 48-hour wait is then measured from that date.
  if (!Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(), 16)
           .empty())
    date = thelvane::runtime::jour_de_travail(
               thelvane::runtime::DateDuJourIllisible::aujourdhui) + "0000";
  const std::string dossier = fse::repertoire_lots();
  // This is the date Lots_DeverrouillerSansARL reads back, so the section and key names must stay
  // the same in both functions.
  if (r::dossier_existe(dossier))
    r::ecrire(fse::chemin_dans(dossier, "Recept"), "Dernière_réception"_w1252, "Date",
              date.c_str());
  // The attachment directory keeps its own copy: the follow-up of the attachment batches
  // measures their wait from it.
  char dossier_pj[2048], recept[2048];
  RepertoirePJ_Chemin("", dossier_pj, sizeof dossier_pj);
  RepertoirePJ_Chemin("Recept", recept, sizeof recept);
  if (r::dossier_existe(dossier_pj)) {
    // The literal is split because the "c" after \xE9 is a hex digit and would be taken into the
    // escape.
    const std::string section = "Derni\xE8re_r\xE9" "ception";
    r::ecrire(recept, section, "Date", date.c_str());
  }
  return 0;
}
