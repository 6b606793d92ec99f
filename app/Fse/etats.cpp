/*
 * Works out the state of invoices and lots from the keys of their index files, and moves them from
 * state to state by renaming files and writing or deleting keys. The keys are read into a small
 * structure, code_etat_facture or code_etat_lot reduces it to one code, and the kEtats table turns
 * that code into numbers and dialog texts. Operations on a lot go through factures_du_lot, which
 * gives the invoices listed in the lot's index, and may replace the matching lines of the history
 * cache. The resets work under the folder lock, taken before the first rename and lifted at the
 * end. The last functions append lines about invoices to an export file.
 */
#include "etats.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "cache_historique.h"
#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fichiers_memoire.h"
#include "index_lots.h"
#include "jour_de_travail.h"
#include "profils.h"
#include "services_pont.h"
#include "verrous.h"

namespace {

using namespace thelvane::cp1252;
namespace fse = thelvane::fse;

constexpr uint32_t kTailleCleEtat = 16;  // state keys: 15 characters
constexpr uint32_t kTailleDansLot = 8;   // a lot's `Dans`: the B2 name, 7 characters
constexpr uint32_t kTailleInfo = 256;    // the plain `Info`: 255 characters
// Opening, replacing and closing must all name the same window. Both loops over a lot's invoices
// use this one, so they must not be nested in each other.
constexpr int32_t kFenetreCacheFactures = 1;
constexpr int32_t kIconeErreur = 0x08;

// A null section or index reads as an absent key. The state functions therefore accept null
// arguments and end with kEtatAucun.
std::string cle_etat(const char* section, const char* cle, const char* index) {
  if (section == nullptr || index == nullptr) return {};
  return Ini_LireCle(section, cle, "", index, kTailleCleEtat);
}

bool existe(const std::string& chemin) { return FichierExiste(chemin.c_str()) == 1; }
bool dossier_existe(const std::string& chemin) { return RepertoireExiste(chemin.c_str()) == 1; }

void erreur_allocation(const char* titre) {
  KOB_Err_Message(0, "Erreur d'allocation", titre, kIconeErreur);
}

// The cast to unsigned char is needed: CP1252 accented letters are negative in a signed char, and
// toupper is undefined for negative values other than EOF.
std::string majuscules(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A lot's own index in a folder: File0<lot>.hil, or the global descriptor (naming rule of the
// readers).
std::string index_lot_dans(const std::string& dossier, std::string_view lot) {
  const std::string nom = fse::nom_lot(lot, ".hil");
  if (nom.empty()) return {};
  char chemin[kTailleCheminDescripteur];
  const std::string brut = fse::chemin_dans(dossier, nom);
  // The copy below takes size() + 1 bytes with the ending zero, so a path exactly as long as the
  // buffer is refused too. The local buffer is needed because NommerDescripteurGlobal may change
  // the name in place. An empty result means that no index can be named.
  if (brut.size() >= sizeof chemin) return {};
  std::memcpy(chemin, brut.c_str(), brut.size() + 1);
  NommerDescripteurGlobal(chemin, sizeof chemin, ".hil");
  return chemin;
}

// Gives a name without looking at the disk: empty when nom_facture gives none, otherwise a path
// that may not exist. Callers test both.
std::string index_facture(const std::string& dossier, std::string_view identifiant) {
  const std::string nom = fse::nom_facture(identifiant, ".hif");
  return nom.empty() ? std::string() : fse::chemin_dans(dossier, nom);
}

// Writes key = value (or deletes the key) in every invoice of the lot that has an index file;
// with the cache, each entry of the invoice directory's history cache is replaced in window 1
// and the cache rewritten once at the end.
int32_t mettre_a_jour_factures(const char* lot, const char* cle, const char* valeur,
                               bool avec_cache, const char* titre_erreur) {
  // The result 0 covers success as well as nothing to do (null argument, missing folder, empty
  // list); 1 is kept for an allocation failure. A null valeur is what asks for the deletion.
  if (lot == nullptr || cle == nullptr) return 0;
  const std::string factures = fse::repertoire_factures();
  if (!dossier_existe(fse::repertoire_lots()) || !dossier_existe(factures)) return 0;
  try {
    const std::vector<std::string> liste = fse::factures_du_lot(lot);
    // Decided once for the whole lot, so that opening, replacing and closing agree even if the
    // cache setting changes during the loop.
    const bool cache = avec_cache && Cache_Actif() == 1 && Cache_Existe(factures.c_str()) == 1;
    if (cache) Cache_Ouvrir(kFenetreCacheFactures, factures.c_str());
    for (const std::string& id : liste) {
      const std::string index = index_facture(factures, id);
      // An invoice without an index file is passed over, so writing a key never creates an index
      // holding that key alone.
      if (index.empty() || !existe(index)) continue;
      fse::index_ecrire(id, cle, valeur, index);
      if (cache) Cache_RemplacerLigne(kFenetreCacheFactures, index.c_str(), id.c_str());
    }
    if (cache) Cache_Fermer(kFenetreCacheFactures, factures.c_str());
  } catch (const std::bad_alloc&) {
    erreur_allocation(titre_erreur);
    return 1;
  }
  return 0;
}

// One row for each code. The two numbers are separate scales: 0x9C is state 12 for an invoice but
// 3 for a lot, and 0x9D is state 3 for an invoice and has no lot number (0). In most secured and
// degraded pairs the degraded code is one less, as 0x9D and 0x9C or 0x99 and 0x98;
// code_etat_facture relies on this when it subtracts.
struct LigneEtat {
  uint8_t code;
  int32_t numero_facture;
  int32_t numero_lot;
  const char* fse;
  const char* dre;
};

// The state numbers and dialog texts of the codes.
constexpr LigneEtat kEtats[] = {
    {0x84, 0, 0, "Pas de FSE"_w1252.c_str(), "Pas de DRE"_w1252.c_str()},
    {0xA0, 1, 1,
     "FSE en préparation mode non sécurisé ou TLA (à reprendre en dégradé avant envoi ou à charger dans le TLA) - destruction autorisée"_w1252.c_str(),
     "DRE en préparation mode non sécurisé ou TLA (à reprendre en dégradé avant envoi ou à charger dans le TLA) - destruction autorisée"_w1252.c_str()},
    {0x9A, 2, 2, "FSE finalisée en mode dégradé - destruction autorisée"_w1252.c_str(),
     "DRE finalisée en mode dégradé - destruction autorisée"_w1252.c_str()},
    {0x9D, 3, 0, "FSE mise en lot en mode sécurisé - voir Historique des lots"_w1252.c_str(),
     "DRE mise en lot en mode non sécurisé - voir Historique des lots"_w1252.c_str()},
    {0x99, 4, 0,
     "FSE envoyée en mode sécurisé par télétransmission - en attente d'ARL"_w1252.c_str(),
     "DRE envoyée en mode non sécurisé par télétransmission - en attente d'ARL"_w1252.c_str()},
    {0x95, 5, 0, "FSE acquittée en mode sécurisé - ARL positif"_w1252.c_str(),
     "DRE acquittée en mode non sécurisé - ARL positif"_w1252.c_str()},
    {0x97, 6, 0,
     "FSE en erreur de télétransmission (flux sécurisé) - à recycler sous format papier ou en mode dégradé"_w1252.c_str(),
     "DRE en erreur de télétransmission (flux sécurisé) - à recycler sous format papier ou en mode dégradé"_w1252.c_str()},
    {0xA6, 7, 0,
     "FSE acquittée en mode sécurisé - ARL positif - RSP positif (paiement définitif)"_w1252.c_str(),
     "DRE acquittée en mode non sécurisé - ARL positif - RSP positif (paiement définitif)"_w1252.c_str()},
    {0xA7, 8, 0,
     "FSE acquittée en mode sécurisé - ARL positif - RSP négatif (rejet définitif - une autre facture peut être refaite en remplacement)"_w1252.c_str(),
     "DRE acquittée en mode non sécurisé - ARL positif - RSP négatif (rejet définitif - une autre facture peut être refaite en remplacement)"_w1252.c_str()},
    {0xA2, 9, 0,
     "FSE en mode désynchronisé (à sécuriser avant envoi) - destruction autorisée"_w1252.c_str(),
     "DRE en mode désynchronisé en mode non sécurisé (à sécuriser avant envoi) - destruction autorisée"_w1252.c_str()},
    {0xA3, 10, 0, "FSE finalisée en mode sécurisé - destruction autorisée"_w1252.c_str(),
     "DRE finalisée en mode sécurisé - destruction autorisée"_w1252.c_str()},
    {0xA5, 11, 0,
     "FSE acquittée en mode sécurisé - ARL positif - RSP temporaire (paiement partiel, anomalie en cours, en attente éventuelle d'un complément)"_w1252.c_str(),
     "DRE acquittée en mode non sécurisé - ARL positif - RSP temporaire (paiement partiel, anomalie en cours, en attente éventuelle d'un complément)"_w1252.c_str()},
    {0x9C, 12, 3, "FSE mise en lot en mode dégradé - voir Historique des lots"_w1252.c_str(),
     "DRE mise en lot en mode dégradé - voir Historique des lots"_w1252.c_str()},
    {0x98, 13, 4,
     "FSE envoyée en mode dégradé par télétransmission - en attente d'ARL"_w1252.c_str(),
     "DRE envoyée en mode dégradé par télétransmission - en attente d'ARL"_w1252.c_str()},
    {0x94, 14, 5, "FSE acquittée en mode dégradé - ARL positif"_w1252.c_str(),
     "DRE acquittée en mode dégradé - ARL positif"_w1252.c_str()},
    {0x96, 15, 6,
     "FSE en erreur de télétransmission (flux dégradé) - à recycler sous format papier ou en mode dégradé"_w1252.c_str(),
     "DRE en erreur de télétransmission (flux dégradé) - à recycler sous format papier ou en mode dégradé"_w1252.c_str()},
    {0x9E, 16, 7,
     "FSE acquittée en mode dégradé - ARL positif - RSP positif (paiement définitif)"_w1252.c_str(),
     "DRE acquittée en mode dégradé - ARL positif - RSP positif (paiement définitif)"_w1252.c_str()},
    {0x9F, 17, 8,
     "FSE acquittée en mode dégradé - ARL positif - RSP négatif (rejet définitif - une autre facture peut être refaite en remplacement)"_w1252.c_str(),
     "DRE acquittée en mode dégradé - ARL positif - RSP négatif (rejet définitif - une autre facture peut être refaite en remplacement)"_w1252.c_str()},
    // The double blank after "dégradé" is the text the other stations show as well.
    {0xA4, 18, 0,
     "FSE acquittée en mode dégradé  - ARL positif - RSP temporaire (paiement partiel, anomalie en cours, en attente éventuelle d'un complément)"_w1252.c_str(),
     "DRE acquittée en mode dégradé  - ARL positif - RSP temporaire (paiement partiel, anomalie en cours, en attente éventuelle d'un complément)"_w1252.c_str()},
    {0xA1, 19, 0,
     "FSE en préparation avec le TLA (à charger dans le TLA) - destruction autorisée"_w1252.c_str(),
     "DRE en préparation avec le TLA (à charger dans le TLA) - destruction autorisée"_w1252.c_str()},
};

// Null for a code that is not in the table; otherwise a pointer into the constant table, which the
// caller does not own.
const LigneEtat* ligne_etat(uint8_t code) {
  for (const LigneEtat& l : kEtats)
    if (l.code == code) return &l;
  return nullptr;
}

// Takes the folder lock for a reset, lifting first a stale lock of this station; false (after
// the message) when another station keeps it past the bounded wait.
bool verrouiller_pour_reinitialiser(int64_t fenetre, const char* repertoire, const char* profil) {
  Verrou_Lever(repertoire, profil);
  if (Verrou_Poser(repertoire, profil) == 1) return true;
  Pont_BoiteMessage(
      fenetre,
      "Réinitialisation impossible : répertoire verrouillé par un autre poste"_w1252.c_str(),
      "Réinitialisation"_w1252.c_str(), kIconeErreur);
  return false;
}

}  // namespace

namespace thelvane::fse {

// The tests run from the earliest stage to the latest and each one overwrites the code before it,
// so their order is the rule: the most advanced key present wins. For a degraded invoice with
// Regroup, Dans and Envoi filled and Erreur at "0", the code passes through kEtatDegrade,
// kEtatDansLot - 1 and kEtatEnvoye - 1 and ends at kEtatAcquitte - 1.
uint8_t code_etat_facture(const ClesEtatFacture& c, bool partie_fse) {
  uint8_t code = kEtatAucun;
  int d = 0;
  if (!c.regroup.empty()) {
    if (c.type == "TLA")
      code = kEtatTla;
    else if (c.type == "OSKA")
      code = kEtatOska;
    else if (c.type == "DESYNCHRO")
      code = kEtatDesynchro;
    else if (c.type == "DEGRADE")
      code = kEtatDegrade;
    else
      code = kEtatSecurise;
    // The shift to the degraded codes needs Regroup as well: a DEGRADE type without it leaves d at
    // 0, and the later stages then give their secured codes.
    d = c.type == "DEGRADE" ? 1 : 0;
  }
  // These two degraded codes are not one below their secured counterparts, so they are written out
  // instead of subtracting d. 'O' means paid and any other first letter rejected.
  const auto paye_ou_rejete = [d](char premier) -> uint8_t {
    if (premier == 'O') return d == 0 ? kEtatPaye : 0x9E;
    return d == 0 ? kEtatRejete : 0x9F;
  };
  if (!c.dans.empty()) code = static_cast<uint8_t>(kEtatDansLot - d);
  if (!c.envoi.empty()) code = static_cast<uint8_t>(kEtatEnvoye - d);
  // "0" is a positive acknowledgement; any other text is an error. An empty key means no answer
  // yet and keeps the earlier code.
  if (!c.erreur.empty())
    code = static_cast<uint8_t>((c.erreur == "0" ? kEtatAcquitte : kEtatErreur) - d);
  // The general return concerns the FSE part alone and comes first, so the part's own return
  // overrides it. With "O" here and a part return starting with 'D', the result is the partial
  // state, not the paid one.
  if (partie_fse && !c.retour_fse.empty()) code = paye_ou_rejete(c.retour_fse[0]);
  if (!c.retour_partie.empty())
    code = c.retour_partie[0] == 'D' ? static_cast<uint8_t>(kEtatPartiel - d)
                                     : paye_ou_rejete(c.retour_partie[0]);
  return code;
}

// Same rule of the last filled key as for invoices, but with no shift: once a lot is in a B2 file,
// its code no longer depends on its type. Before that, TLA and DESYNCHRO give the secured form and
// any other type, even empty, the degraded one.
uint8_t code_etat_lot(const ClesEtatLot& c) {
  uint8_t code = kEtatAucun;
  if (!c.regroup.empty())
    code = (c.type == "TLA" || c.type == "DESYNCHRO") ? kEtatLotFormeSecurise
                                                      : kEtatLotFormeDegrade;
  if (!c.dans.empty()) code = kEtatLotDansB2;
  if (!c.envoi.empty()) code = kEtatLotEnvoye;
  if (!c.erreur.empty()) code = c.erreur == "0" ? kEtatLotAcquitte : kEtatLotErreur;
  return code;
}

namespace {
// Asked for again at each call and not kept, so a caller that loops should hold the result, as the
// loops below do.
std::string repertoire(const char* cle) {
  char d[1024];
  Chemin_RepertoireTravail(cle, d, sizeof d);
  return d;
}
}  // namespace

std::string repertoire_factures() { return repertoire("FSE"); }
std::string repertoire_lots() { return repertoire("Lots"); }
std::string repertoire_b2() { return repertoire("Fichiers"); }

std::string index_lot(std::string_view lot) { return index_lot_dans(repertoire_lots(), lot); }

// The section read in the index is the lot's own name. A lot whose index cannot be named gives an
// empty list, so callers can loop without a test.
std::vector<std::string> factures_du_lot(std::string_view lot) {
  const std::string index = index_lot(lot);
  if (index.empty()) return {};
  return elements_de_liste(lire_cle_index(lot, "Liste", index, kTailleListeLot));
}

}  // namespace thelvane::fse

namespace {

// An invoice has two parts that share one index section. Their keys differ by suffix, so "Dans" is
// read as DansFSE or DansDRE, while Type is common to both.
uint8_t etat_facture(const char* identifiant, const char* index, bool fse) {
  const char* partie = fse ? "FSE" : "DRE";
  const auto cle = [&](const char* nom) {
    return cle_etat(identifiant, (std::string(nom) + partie).c_str(), index);
  };
  // The bool parameter hides the namespace alias of the same name, but a name followed by :: is
  // looked up without regard to variables, so fse:: still means the namespace.
  fse::ClesEtatFacture c;
  c.regroup = cle("Regroup");
  c.type = cle_etat(identifiant, "Type", index);
  c.dans = cle("Dans");
  c.envoi = cle("Envoi");
  c.erreur = cle("Erreur");
  // For the DRE part this stays empty: the key without suffix is not read at all.
  if (fse) c.retour_fse = cle_etat(identifiant, "Retour", index);
  c.retour_partie = cle("Retour");
  return fse::code_etat_facture(c, fse);
}

}  // namespace

uint8_t Facture_EtatFSE(const char* identifiant, const char* index) {
  return etat_facture(identifiant, index, true);
}

uint8_t Facture_EtatDRE(const char* identifiant, const char* index) {
  return etat_facture(identifiant, index, false);
}

// A lot's keys carry no FSE or DRE suffix, and there is no return key: a lot's state ends at
// acknowledged or in error.
uint8_t Lot_Etat(const char* lot, const char* index) {
  fse::ClesEtatLot c;
  c.regroup = cle_etat(lot, "Regroup", index);
  c.type = cle_etat(lot, "Type", index);
  c.dans = cle_etat(lot, "Dans", index);
  c.envoi = cle_etat(lot, "Envoi", index);
  c.erreur = cle_etat(lot, "Erreur", index);
  return fse::code_etat_lot(c);
}

// 0 stands both for an unknown code and for the "Pas de FSE" row, so it cannot tell them apart.
int32_t Etat_NumeroFacture(uint8_t code) {
  const LigneEtat* l = ligne_etat(code);
  return l != nullptr ? l->numero_facture : 0;
}

// 0 is also the answer for codes that the table gives to invoices alone, such as 0xA2.
int32_t Etat_NumeroLot(uint8_t code) {
  const LigneEtat* l = ligne_etat(code);
  return l != nullptr ? l->numero_lot : 0;
}

// The text is CP1252, belongs to the program and must not be freed. An unknown code gives an empty
// text, not null.
const char* Etat_Libelle(uint8_t code, int dre) {
  const LigneEtat* l = ligne_etat(code);
  if (l == nullptr) return "";
  return dre != 0 ? l->dre : l->fse;
}

// Takes the lot number given by Etat_NumeroLot, not a state code: 0x98 becomes 4, then the text
// for a lot sent. Numbers outside 3 to 6 give an empty text.
const char* Etat_LibelleLot(int32_t numero) {
  switch (numero) {
    case 3: return "Lot mis en fichier";
    case 4: return "Lot envoyé par télétransmission - en attente d'ARL"_w1252.c_str();
    case 5: return "Lot acquitté - ARL positif"_w1252.c_str();
    case 6: return "Lot en erreur de télétransmission"_w1252.c_str();
    default: return "";
  }
}

// Returns 1 once the lock was obtained, even if the folder or the index is missing; 0 means that
// the kind was not "hif", an argument was null or the lock was refused, and then nothing was
// renamed or deleted.
int32_t Facture_Reinitialiser(int64_t fenetre, const char* identifiant, const char* repertoire,
                              const char* sorte, const char* profil) {
  if (sorte == nullptr || std::strcmp(sorte, "hif") != 0 || identifiant == nullptr ||
      repertoire == nullptr)
    return 0;
  if (!verrouiller_pour_reinitialiser(fenetre, repertoire, profil)) return 0;
  const std::string dossier = repertoire;
  if (dossier_existe(dossier)) {
    // The invoice goes back from .fs_ to .fse and its DRE from .dr_ to .dre. A file already
    // acknowledged (.f__ or .d__) is not the source of these renames.
    fse::renommer_etat(dossier, fse::nom_facture(identifiant, ".fs_"),
                       fse::nom_facture(identifiant, ".fse"));
    fse::renommer_etat(dossier, fse::nom_facture(identifiant, ".dr_"),
                       fse::nom_facture(identifiant, ".dre"));
    const std::string index = index_facture(dossier, identifiant);
    if (!index.empty()) {
      // Deleting keys never creates an index that was not there.
      if (existe(index))
        Ini_EcrireClesSynchronise(index.c_str(), {{identifiant, "DansFSE", nullptr},
                                                {identifiant, "DansDRE", nullptr},
                                                {identifiant, "EnvoiFSE", nullptr},
                                                {identifiant, "EnvoiDRE", nullptr},
                                                {identifiant, "ErreurFSE", nullptr},
                                                {identifiant, "ErreurDRE", nullptr},
                                                {identifiant, "Retour", nullptr}});
      // Done after the keys are deleted, and also when there is no index file, so the folder's
      // cache is still told about this invoice.
      Cache_MettreAJourEntree(repertoire, index.c_str(), identifiant);
    }
  }
  // No return lies between taking the lock and this line, and a new one must not be added there:
  // the folder would stay locked for the other stations.
  Verrou_Lever(repertoire, profil);
  return 1;
}

int32_t Lot_Reinitialiser(int64_t fenetre, const char* lot, const char* repertoire,
                          const char* sorte, const char* profil) {
  if (sorte == nullptr || std::strcmp(sorte, "hil") != 0 || lot == nullptr ||
      repertoire == nullptr)
    return 0;
  if (!verrouiller_pour_reinitialiser(fenetre, repertoire, profil)) return 0;
  const std::string dossier = repertoire;
  if (dossier_existe(dossier)) {
    // Must come before the test on the .lot file below, which looks for the name that this rename
    // gives back.
    fse::renommer_etat(dossier, fse::nom_lot(lot, ".lo_"), fse::nom_lot(lot, ".lot"));
    const std::string index = index_lot_dans(dossier, lot);
    const std::string fichier_lot = fse::nom_lot(lot, ".lot");
    // The keys are deleted only if the lot is really back under .lot and has an index. A lot
    // already at .l__ normally fails this test, since the rename starts from .lo_, and keeps its
    // keys.
    if (!fichier_lot.empty() && existe(fse::chemin_dans(dossier, fichier_lot)) &&
        !index.empty() && existe(index)) {
      Ini_EcrireClesSynchronise(index.c_str(), {{lot, "Dans", nullptr},
                                                {lot, "Envoi", nullptr},
                                                {lot, "Erreur", nullptr}});
      // A lot holds one kind of part, so one suffix serves for all its invoices.
      const bool dre = fse::lot_de_dre(lot);
      // The null value deletes the key. The invoices keep their Dans key, since they are still in
      // the lot: with no Erreur and no return key left, their state falls back from sent to in a
      // lot. ItemUpdate_FSE is not given `repertoire`; it finds the list through the working lots
      // folder.
      ItemUpdate_FSE(lot, dre ? "EnvoiDRE" : "EnvoiFSE", nullptr);
      ItemUpdate_FSE(lot, dre ? "ErreurDRE" : "ErreurFSE", nullptr);
    }
    if (!index.empty()) Cache_MettreAJourEntree(repertoire, index.c_str(), lot);
  }
  Verrou_Lever(repertoire, profil);
  return 1;
}

// Moves the invoice files one step on, .fs_ to .f__ or .dr_ to .d__ according to the lot's kind.
// It writes no key, so the state codes do not change here. Returns 1 only on an allocation
// failure.
int32_t Lot_AcquitterFactures(const char* lot) {
  if (lot == nullptr) return 0;
  try {
    const std::string factures = fse::repertoire_factures();
    const bool dre = fse::lot_de_dre(lot);
    for (const std::string& id : fse::factures_du_lot(lot))
      fse::renommer_etat(factures, fse::nom_facture(id, dre ? ".dr_" : ".fs_"),
                         fse::nom_facture(id, dre ? ".d__" : ".f__"));
  } catch (const std::bad_alloc&) {
    erreur_allocation("ItemUpdate_FSE");
    return 1;
  }
  return 0;
}

// The lot's own file alone; its invoices and its B2 file have their own functions.
int32_t Lot_AcquitterLot(const char* lot) {
  if (lot == nullptr) return 0;
  fse::renommer_etat(fse::repertoire_lots(), fse::nom_lot(lot, ".lo_"), fse::nom_lot(lot, ".l__"));
  return 0;
}

// Goes from the lot to its B2 file through the Dans key: with "ABC" there, ABC.b_ becomes ABC.__.
// An empty Dans means that the lot is in no B2 file yet, and nothing is done.
int32_t Lot_AcquitterB2(const char* lot) {
  if (lot == nullptr) return 0;
  const std::string index = fse::index_lot(lot);
  if (index.empty()) return 0;
  const std::string dans = fse::lire_cle_index(lot, "Dans", index, kTailleDansLot);
  // The name comes from an index file and is about to become part of a path, so it must pass as a
  // single name element first.
  if (dans.empty() || !fse::element_de_nom_sur(dans)) return 0;
  fse::renommer_etat(fse::repertoire_b2(), dans + ".b_", dans + ".__");
  return 0;
}

int32_t Facture_AcquitterFSE(const char* identifiant) {
  if (identifiant == nullptr) return 0;
  fse::renommer_etat(fse::repertoire_factures(), fse::nom_facture(identifiant, ".fs_"),
                     fse::nom_facture(identifiant, ".f__"));
  return 0;
}

int32_t Facture_AcquitterDRE(const char* identifiant) {
  if (identifiant == nullptr) return 0;
  fse::renommer_etat(fse::repertoire_factures(), fse::nom_facture(identifiant, ".dr_"),
                     fse::nom_facture(identifiant, ".d__"));
  return 0;
}

// Same rename as Lot_AcquitterB2, for a caller that already knows the B2 name.
int32_t B2_Acquitter(const char* nom) {
  if (nom == nullptr || !fse::element_de_nom_sur(nom)) return 0;
  fse::renommer_etat(fse::repertoire_b2(), std::string(nom) + ".b_", std::string(nom) + ".__");
  return 0;
}

int32_t ItemUpdate_FSE(const char* lot, const char* cle, const char* valeur) {
  return mettre_a_jour_factures(lot, cle, valeur, true, "ItemUpdate_FSE");
}

// Leaves the history cache lines as they were, so a caller that changes a key shown there has to
// refresh the cache itself.
int32_t ItemUpdate_FSE_SansCache(const char* lot, const char* cle, const char* valeur) {
  return mettre_a_jour_factures(lot, cle, valeur, false, "ItemUpdate_FSE");
}

// The text goes in front of the first '*' and of the three characters before it, or at the end
// when there is no '*' or fewer than three characters precede it. With "AB 12*X" and "T", the '*'
// is at 5 and n is 2: a blank goes in at 2, then the text at 3, giving "AB T 12*X". With "ABC", n
// is 3 and the result is "ABC T". An empty info gives a leading blank.
std::string Info_Inserer(std::string_view info, std::string_view texte) {
  char tampon[kTailleInfo] = {};
  Chaine_CopierZ(tampon, sizeof tampon, info.data(), info.size());
  const std::string nouveau(texte);
  int64_t n = static_cast<int64_t>(std::strlen(tampon));
  const char* etoile = std::strchr(tampon, '*');
  if (etoile != nullptr && etoile - tampon >= 3) n = (etoile - tampon) - 3;
  Chaine_InsererCaractere(tampon, sizeof tampon, ' ', n);
  Chaine_Inserer(tampon, sizeof tampon, nouveau.c_str(), n + 1);
  return tampon;
}

// Unlike ItemUpdate_FSE, the value written depends on what each invoice already holds, so Info is
// read again for each one. The text is added without looking for an earlier copy: two calls insert
// it twice.
int32_t InfoUpdate_FSE(const char* lot, const char* texte) {
  if (lot == nullptr || texte == nullptr) return 0;
  const std::string factures = fse::repertoire_factures();
  if (!dossier_existe(fse::repertoire_lots()) || !dossier_existe(factures)) return 0;
  try {
    const bool cache = Cache_Actif() == 1 && Cache_Existe(factures.c_str()) == 1;
    if (cache) Cache_Ouvrir(kFenetreCacheFactures, factures.c_str());
    for (const std::string& id : fse::factures_du_lot(lot)) {
      const std::string index = index_facture(factures, id);
      if (index.empty() || !existe(index)) continue;
      const std::string info = fse::lire_cle_index(id, "Info", index, kTailleInfo);
      fse::index_ecrire(id, "Info", Info_Inserer(info, texte).c_str(), index);
      if (cache) Cache_RemplacerLigne(kFenetreCacheFactures, index.c_str(), id.c_str());
    }
    if (cache) Cache_Fermer(kFenetreCacheFactures, factures.c_str());
  } catch (const std::bad_alloc&) {
    erreur_allocation("InfoUpdate_FSE");
    return 1;
  }
  return 0;
}

// Goes down from a B2 file to its lots: the list is read from the .hib index, then the key is
// written, or deleted for a null valeur, in each lot that has its own .hil. The invoices and the
// caches are not touched.
int32_t KOB_ItemUpdate_Lots(const char* nom_b2, const char* cle, const char* valeur) {
  if (nom_b2 == nullptr || cle == nullptr || !fse::element_de_nom_sur(nom_b2)) return 0;
  const std::string b2 = fse::repertoire_b2();
  const std::string lots = fse::repertoire_lots();
  if (!dossier_existe(b2) || !dossier_existe(lots)) return 0;
  try {
    const std::string index_b2 = fse::chemin_dans(b2, std::string(nom_b2) + ".hib");
    const std::string liste =
        fse::lire_cle_index(fse::section_b2(nom_b2), "Liste", index_b2, kTailleListeB2);
    for (const std::string& lot : fse::elements_de_liste(liste)) {
      const std::string nom = fse::nom_lot(lot, ".hil");
      if (nom.empty()) continue;
      const std::string index = fse::chemin_dans(lots, nom);
      if (existe(index)) fse::index_ecrire(lot, cle, valeur, index);
    }
  } catch (const std::bad_alloc&) {
    erreur_allocation("KOB_ItemUpdate_Lots");
    return 1;
  }
  return 0;
}

// Writes nothing: answers 1 if the lot itself, or at least one of its invoices, has a resend key
// starting with 'O' in either case, and 0 otherwise.
int32_t Lot_MarquerReemission(const char* lot) {
  if (lot == nullptr) return 0;
  // An empty or absent key counts as "N".
  const auto oui = [](const std::string& v) { return majuscules(v.empty() ? "N" : v)[0] == 'O'; };
  try {
    const std::string nom = fse::nom_lot(lot, ".hil");
    if (nom.empty()) return 0;
    const std::string propre = fse::chemin_dans(fse::repertoire_lots(), nom);
    // The lot's own key is tried first, so that a yes there spares reading the invoices.
    if (oui(cle_etat(lot, "Réémission"_w1252.c_str(), propre.c_str()))) return 1;
    const char* cle = fse::lot_de_dre(lot) ? "RéémissionDRE"_w1252.c_str()
                                           : "RéémissionFSE"_w1252.c_str();
    const std::string factures = fse::repertoire_factures();
    for (const std::string& id : fse::factures_du_lot(lot)) {
      const std::string index = index_facture(factures, id);
      if (!index.empty() && oui(cle_etat(id.c_str(), cle, index.c_str()))) return 1;
    }
  } catch (const std::bad_alloc&) {
    erreur_allocation("InfoUpdate_FSE");
  }
  // Also reached after an allocation failure: 1 already means yes here, so it cannot report an
  // error as it does in the functions above.
  return 0;
}

bool Export_Actif(const char* cle) {
  return Ini_LireOuiNon(Ini_SectionParametres(), cle, 0, Chemin_ProfilPrincipal()) == 1;
}

// Fields are parted by commas and the line ends with CR LF: identifier "123", letter 'E' and text
// "OK" give the day, then ",123,E,OK". A null identifier leaves its field empty but keeps both
// commas, so the letter stays in third place.
std::string Export_Ligne(const char* identifiant, char lettre, const char* texte) {
  // A working date that does not read as a day gives today: the line's first field is a day.
  std::string ligne =
      thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aujourdhui) +
      "," + (identifiant != nullptr ? identifiant : "") + "," + std::string(1, lettre);
  // Without a text the fourth field goes away together with its comma.
  if (texte != nullptr && *texte != '\0') ligne += std::string(",") + texte;
  return ligne + "\r\n";
}

void Export_AjouterLigne(const char* fichier, const char* identifiant, char lettre,
                         const char* texte) {
  if (fichier == nullptr) return;
  const std::string ligne = Export_Ligne(identifiant, lettre, texte);
  Export_AjouterAuFichier(fichier, ligne.data(), static_cast<int64_t>(ligne.size()));
}

// The export file must already be open through Export_OuvrirFichier, and the caller closes it;
// Export_AjouterLigne above takes the file name instead.
void Export_AjouterLigneOuverte(const char* identifiant, char lettre, const char* texte) {
  const std::string ligne = Export_Ligne(identifiant, lettre, texte);
  Export_AjouterAuFichierOuvert(ligne.data(), static_cast<int64_t>(ligne.size()));
}

int32_t KOB_Touche_Factures_du_lot_str(const char* lot, const char* fichier, char lettre,
                                       const char* texte) {
  if (lot == nullptr || fichier == nullptr || !dossier_existe(fse::repertoire_lots())) return 0;
  try {
    // The list is read before the file is opened, so a failure while reading it leaves no export
    // file open.
    const std::vector<std::string> liste = fse::factures_du_lot(lot);
    // A file that cannot be opened gives 0 like a success, so the caller cannot tell from the
    // result whether lines were written.
    if (Export_OuvrirFichier(fichier) < 0) return 0;
    for (const std::string& id : liste) Export_AjouterLigneOuverte(id.c_str(), lettre, texte);
    Export_FermerFichier();
  } catch (const std::bad_alloc&) {
    erreur_allocation("KOB_Touche_Factures_du_lot_str");
    return 1;
  }
  return 0;
}
