// Returned mails, service messages and the unlocking of the lots of a sent B2 file.
#include "courriers_retour.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cache_historique.h"
#include "chemins.h"
#include "commandes_lots.h"
#include "client_courrier.h"
#include "coquille.h"
#include "envoi_b2.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "etats.h"
#include "index_lots.h"
#include "journal.h"
#include "profils.h"
#include "reception_courrier.h"
#include "reclamations.h"
#include "lots_en_erreur.h"
#include "mises_a_jour_recues.h"
#include "retours_commun.h"
#include "services_installables.h"
#include "traces.h"

using namespace thelvane::cp1252;
namespace r = thelvane::retours;
namespace fse = thelvane::fse;

namespace {

// Room of the tables that receive the waiting B2 files, and so the most that one pass handles.
constexpr int32_t kMaxB2 = 999;
constexpr uint32_t kTailleListeAvis = 2048;     // Subject of Avis: 2047 characters
constexpr uint32_t kTailleListeService = 2048;  // Subject, In_Reply_To, Lib_rejet
constexpr uint32_t kTailleCodesService = 1024;  // Code_rejet
constexpr uint32_t kTailleSujet = 128;          // SMTP_Subject: 127 characters
// The note left by an unlocking is held to this length, while the other notes may use the whole
// Info size.
constexpr std::size_t kTailleInfoDeverrouille = 255;
constexpr std::size_t kTailleTexteResultat = 511;
constexpr const char* kSectionMail = "MailError";

// In place until a real service is installed: it reports the missing service and answers 0, so the
// caller carries on.
int32_t pj_non_disponible(int64_t, const char*, const char*) {
  Service_NonDisponible("CourriersRetour.PJ_AppliquerMessageService");
  return 0;
}
int32_t attente_pj_non_disponible(int64_t, const char*) {
  Service_NonDisponible("CourriersRetour.PJ_MettreEnAttente");
  return 0;
}

using S = ServicesCourriersRetour;
thelvane::runtime::ServicesInstallables<S, decltype(S::PJ_AppliquerMessageService),
                                        decltype(S::PJ_MettreEnAttente)>&
famille() {
  // Built on first use, so it exists even when another static initialiser installs services early.
  static thelvane::runtime::ServicesInstallables<S, decltype(S::PJ_AppliquerMessageService),
                                                 decltype(S::PJ_MettreEnAttente)>
      f("CourriersRetour", S{&pj_non_disponible, &attente_pj_non_disponible},
        thelvane::runtime::Service{"PJ_AppliquerMessageService", &S::PJ_AppliquerMessageService},
        thelvane::runtime::Service{"PJ_MettreEnAttente", &S::PJ_MettreEnAttente});
  return f;
}

void erreur_allocation(const char* titre) {
  KOB_Err_Message(0, "Erreur d'allocation", titre, thelvane::coquille::kBoiteErreur);
}

std::string reception() { return r::repertoire("ARL"); }

std::string profil_cle(const char* section, const char* cle, const char* defaut, uint32_t taille) {
  return Ini_LireCle(section, cle, defaut, Chemin_ProfilPrincipal(), taille);
}

// The items of a list split at any of `separateurs`; empty items kept (the lists are parallel).
std::vector<std::string> elements(const std::string& liste, std::string_view separateurs) {
  std::vector<std::string> v;
  // An empty list has no items, not one empty item. Otherwise "a++b" gives three items with an
  // empty one in the middle, and "a+" gives two.
  if (liste.empty()) return v;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = liste.find_first_of(separateurs, debut);
    v.push_back(liste.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return v;
}

std::string joindre(const std::vector<std::string>& v) {
  std::string s;
  // The plus sign is written only once something precedes it, so the result never starts with a
  // separator that the loop added.
  for (const std::string& e : v) s += (s.empty() ? "" : "+") + e;
  return s;
}

// A B2 file waiting for its acknowledgement.
struct B2Attente {
  std::string nom;      // without extension
  std::string section;  // characters 5 to 7 of the name
  std::string index;    // its descriptor
};

std::string base_sans_extension(const std::string& chemin) {
  // The folder goes first, so that a dot in a folder name is not taken for an extension:
  // "/b2/01ER012.b_" gives "01ER012". The name is then held to 8 characters.
  const std::size_t barre = chemin.rfind('/');
  std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
  const std::size_t point = nom.rfind('.');
  if (point != std::string::npos) nom.resize(point);
  if (nom.size() > 8) nom.resize(8);
  return nom;
}

// Lists the B2 files whose state is "b_", each with its section and the path of its descriptor.
// Files whose name or descriptor cannot be used are left out, so callers can read every element
// without further tests.
std::vector<B2Attente> b2_en_attente() {
  std::vector<B2Attente> liste;
  const std::string dossier = fse::repertoire_b2();
  if (!r::dossier_existe(dossier)) return liste;
  std::vector<std::string> chemins;
  {
    // The table lives on the heap and in its own block, so it is released before the second one
    // below is allocated.
    std::vector<char[kTailleLigneListe]> lignes(kMaxB2);
    const uint16_t n = ListerRepertoire(lignes.data(), dossier.c_str(), kMaxB2, "*.b_");
    // The count is held to the table's size, so a larger answer cannot lead to a read past its
    // end.
    for (uint16_t i = 0; i < std::min<int32_t>(n, kMaxB2); ++i) chemins.emplace_back(lignes[i]);
  }
  // The global descriptors are searched only when the folder itself shows no waiting file.
  if (chemins.empty()) {
    std::vector<char[kTailleCheminDescripteur]> t(kMaxB2);
    const int32_t n = DescripteurGlobalB2_Parcourir(t.data(), dossier.c_str(), kMaxB2, ".b_");
    for (int32_t i = 0; i < std::min(n, kMaxB2); ++i) chemins.emplace_back(t[i]);
  }
  for (const std::string& c : chemins) {
    B2Attente b;
    b.nom = base_sans_extension(c);
    if (!fse::element_de_nom_sur(b.nom)) continue;
    b.section = fse::section_b2(b.nom);
    char index[kTailleCheminDescripteur];
    const std::string propre = fse::chemin_dans(dossier, b.nom + ".hib");
    // The path is copied to a fixed array because NommerDescripteurGlobal takes a writable buffer.
    // One that does not fit with its terminator is skipped rather than cut, since a cut path would
    // name another file.
    if (propre.size() >= sizeof index) continue;
    std::copy(propre.c_str(), propre.c_str() + propre.size() + 1, index);
    if (NommerDescripteurGlobal(index, sizeof index, ".hib") == 0) continue;
    b.index = index;
    liste.push_back(std::move(b));
  }
  return liste;
}

// The practitioner's billing number as the descriptors carry it: the B2 preparation and the
// sending keep the first eight characters of [PS] Identifiant, which the card read fills with
// the number followed by its key. Both sides are compared within those eight characters, so a
// descriptor written with the whole identifier matches as well.
constexpr std::size_t kLongueurNumeroPraticien = 8;
std::string numero_praticien(std::string v) {
  if (v.size() > kLongueurNumeroPraticien) v.resize(kLongueurNumeroPraticien);
  return v;
}

// Whether the B2 file answers `sujet`: the practitioner's (when [PS] Identifiant is set) and
// its SMTP_Subject equal to it.
bool repond_a(const B2Attente& b, const std::string& sujet) {
  const std::string ps = numero_praticien(profil_cle("PS", "Identifiant", "", 64));
  // With no current practitioner the subject alone decides.
  if (!ps.empty() && numero_praticien(r::lire(b.index, b.section, "NumPS", 64)) != ps)
    return false;
  return r::lire(b.index, b.section, "SMTP_Subject", kTailleSujet) == sujet;
}

// A lot named by a B2 file, with the path of its index. lots_du_b2 returns only lots whose index
// path was found.
struct Lot {
  std::string numero;
  bool dre = false;
  std::string index;
};

// Reads the lots listed by a B2 file's descriptor. A null or unsuitable name, a path that is too
// long or a descriptor that is not found gives an empty result, and the callers' loops then do
// nothing.
std::vector<Lot> lots_du_b2(const char* nom) {
  std::vector<Lot> lots;
  if (nom == nullptr || !fse::element_de_nom_sur(nom)) return lots;
  char index[kTailleCheminDescripteur];
  const std::string propre = fse::chemin_dans(fse::repertoire_b2(), std::string(nom) + ".hib");
  if (propre.size() >= sizeof index) return lots;
  std::copy(propre.c_str(), propre.c_str() + propre.size() + 1, index);
  if (NommerDescripteurGlobal(index, sizeof index, ".hib") == 0) return lots;
  const std::string liste = r::lire(index, fse::section_b2(nom), "Liste", kTailleListeB2);
  for (const std::string& numero : fse::elements_de_liste(liste)) {
    if (!fse::element_de_nom_sur(numero)) continue;
    Lot l;
    l.numero = numero;
    l.dre = fse::lot_de_dre(numero);
    l.index = fse::index_lot(numero);
    if (!l.index.empty()) lots.push_back(std::move(l));
  }
  return lots;
}

// A DRE lot takes the letter after the FSE one: 'X' becomes 'Y' and 'I' becomes 'J'.
void exporter_lot(const Lot& l, char lettre_fse, const char* texte) {
  if (Export_Actif("Export_Lots"))
    Export_AjouterLigne("Lots.par", l.numero.c_str(),
                        l.dre ? static_cast<char>(lettre_fse + 1) : lettre_fse, texte);
}

// Adds to the note already there instead of replacing it: "a" followed by "b" becomes "a - b". The
// cut falls at the end, so when space runs out it is the newest text that is shortened.
void info_lot(const Lot& l, const std::string& suite, std::size_t plafond) {
  std::string info = r::lire(l.index, l.numero, "Info", r::kTailleInfo);
  if (!info.empty()) info += " - ";
  info += suite;
  if (info.size() > plafond) info.resize(plafond);
  r::ecrire(l.index, l.numero, "Info", info.c_str());
}

// To be called after the writes to the lot's index, so that the cache entry is refreshed from the
// final values.
void rafraichir_cache(const Lot& l) {
  Cache_MettreAJourEntree(fse::repertoire_lots().c_str(), l.index.c_str(), l.numero.c_str());
}

std::string marqueur(const Lot& l, const char* extension) {
  const std::string nom = fse::nom_lot(l.numero, extension);
  return nom.empty() ? std::string() : fse::chemin_dans(fse::repertoire_lots(), nom);
}

std::string avertissement_persistant() {
  // The literals are split after some accented letters because a hexadecimal escape takes in every
  // hex digit that follows: written in one piece, the "f" after \xE9 would become part of the
  // escape.
  return r::info_ajouter(
      "Erreur persistante",
      {" :\n>> Des FSE/DRE sont d\xE9""finitivement en erreur de t\xE9l\xE9transmission et "
       "vraisemblablement non prises en compte.",
       "\n>> Ces FSE/DRE doivent \xEAtre r\xE9\xE9""dit\xE9""es par le circuit papier "
       "traditionnel.",
       "\n     (relire ces factures et imprimer un duplicata)"});
}

// A lot sent again once and answered again: definitive error.
void erreur_persistante(int64_t fenetre, const Lot& l, const char* raison) {
  info_lot(l, "Erreur persistante", r::kTailleInfo - 1);
  InfoUpdate_FSE(l.numero.c_str(), "\xFF\x81\x60""Erreur persistante");
  // The warning is shown for any setting other than 'O' and 'N', which includes the default 'R'.
  if (r::parametre("Recyclage", "R") != 'O' && r::parametre("Recyclage", "R") != 'N')
    r::montrer_resultat(avertissement_persistant(), "Avertissement");
  r::ecrire(l.index, l.numero, "Erreur", raison);
  // The same reason goes to the lot's index and, through ItemUpdate_FSE, under a key that depends
  // on whether the lot is FSE or DRE.
  ItemUpdate_FSE(l.numero.c_str(), r::cle_partie("Erreur", l.dre).c_str(), raison);
  exporter_lot(l, 'X', raison);
  if (Export_Actif("Export_FSE"))
    KOB_Touche_Factures_du_lot_str(l.numero.c_str(), "FSE.par", l.dre ? 'Y' : 'X', nullptr);
  Journal_Ecrire(fenetre, "Erreur sur lot", l.numero.c_str(), raison);
  if (r::parametre_oui("Marque_acquitte")) Lot_AcquitterLot(l.numero.c_str());
}

// A sent lot put back to be formed into a new B2 file.
void remettre_lot(const Lot& l, const char* raison) {
  // The change from .lo_ to .lot is what takes the lot out of the sent state; the keys that tie it
  // to its former B2 file and sending are dealt with next.
  fse::renommer_etat(fse::repertoire_lots(), fse::nom_lot(l.numero, ".lo_"),
                     fse::nom_lot(l.numero, ".lot"));
  r::ecrire(l.index, l.numero, "Dans", nullptr);
  r::ecrire(l.index, l.numero, "Envoi", nullptr);
  ItemUpdate_FSE(l.numero.c_str(), r::cle_partie("Envoi", l.dre).c_str(), nullptr);
  const std::string reemission = "R\xE9\xE9mission";
  // Written to the index and passed to ItemUpdate_FSE with the same value, so both sides agree
  // that the lot goes out again.
  r::ecrire(l.index, l.numero, reemission, "O");
  ItemUpdate_FSE(l.numero.c_str(), r::cle_partie(reemission.c_str(), l.dre).c_str(), "O");
  info_lot(l, "Lot " + std::string(raison) + " d\xE9verrouill\xE9", kTailleInfoDeverrouille);
}

// Gives each lot of the B2 file one of three outcomes: definitive error, return to the unsent
// state, or no change when its sent marker is missing. One lot without a marker makes the result 1
// but does not stop the others.
int32_t deverrouiller_lots(int64_t fenetre, const char* nom, const char* raison) {
  if (r::parametre_oui("Marque_acquitte")) B2_Acquitter(nom);
  int32_t resultat = 0;
  for (const Lot& l : lots_du_b2(nom)) {
    const std::string envoye = marqueur(l, ".lo_");
    // Asked first for every lot: a lot that answers 1 ends in error and keeps its marker, even if
    // the marker would have allowed another sending.
    if (Lot_MarquerReemission(l.numero.c_str()) == 1) {
      erreur_persistante(fenetre, l, raison);
    } else if (!envoye.empty() && r::fichier_existe(envoye)) {
      remettre_lot(l, raison);
    } else {
      // Nothing is undone for this lot. The 1 lets the caller know that the unlocking was
      // incomplete.
      resultat = 1;
      exporter_lot(l, 'I', raison);
    }
    // Run after all three outcomes, since two of them have just rewritten the index.
    rafraichir_cache(l);
  }
  return resultat;
}

// Unlike deverrouiller_lots, this looks at no marker and offers no new sending of the lot as it
// is: every lot is marked in error with the reason, then handed to the recovery of lots in error.
// It returns 0 whatever the recovery answers.
int32_t deverrouiller_fse(int64_t fenetre, const char* nom, const char* raison) {
  if (r::parametre_oui("Marque_acquitte")) B2_Acquitter(nom);
  for (const Lot& l : lots_du_b2(nom)) {
    r::ecrire(l.index, l.numero, "Erreur", raison);
    ItemUpdate_FSE(l.numero.c_str(), r::cle_partie("Erreur", l.dre).c_str(), raison);
    info_lot(l, raison, r::kTailleInfo - 1);
    exporter_lot(l, 'X', raison);
    Journal_Ecrire(fenetre, "Erreur sur lot", l.numero.c_str(), raison);
    rafraichir_cache(l);
    if (r::parametre_oui("Marque_acquitte")) Lot_AcquitterLot(l.numero.c_str());
    // Comes last, once the error, the note and the cache entry of the lot have been written.
    Lot_RecupererEnErreur(fenetre, l.numero.c_str(), "0", nullptr, 1, raison);
  }
  return 0;
}

std::string maintenant() {
  // A date set in the parameters takes the place of the clock, and every time written by
  // mettre_en_attente follows it.
  const std::string forcee = profil_cle(Ini_SectionParametres(), "Date_du_jour", "", 32);
  // Twelve characters and a terminator fit. The array starts zeroed, so it reads as an empty
  // string if nothing is written to it.
  char t[16] = {};
  if (!forcee.empty()) DateVersAAAAMMJJHHMM(forcee.c_str(), t);
  else MaintenantAAAAMMJJHHMM(t);
  return t;
}

int32_t mettre_en_attente(const char* nom, const char* raison) {
  for (const Lot& l : lots_du_b2(nom)) {
    // The cast is needed because isupper is undefined for negative values, which an accented
    // character can give.
    const bool lettre = std::isupper(static_cast<unsigned char>(l.numero[0])) != 0;
    const std::string type = r::lire(l.index, l.numero, "Type", 8);
    // Lots that begin with a capital wait whatever their type; the others are passed over for
    // these two types. With type DEGRADE, lot ABC is put on hold and lot 007 is not.
    if (!lettre && (type == "OSKA" || type == "DEGRADE")) continue;
    r::ecrire(l.index, l.numero, "Attente", maintenant().c_str());
    info_lot(l, "Lot " + std::string(raison) + " mis en attente", r::kTailleInfo - 1);
    exporter_lot(l, 'I', "en attente");
    rafraichir_cache(l);
  }
  return 0;
}

// The result text shown, or appended to Output.par, as [Fenêtre] ARL says.
void resultat(std::string texte, const char* titre) {
  if (texte.size() > kTailleTexteResultat) texte.resize(kTailleTexteResultat);
  r::montrer_resultat(texte, titre);
}

// Handles the subjects of undelivered mails: the B2 files sent under such a subject have their
// lots unlocked, and the subject leaves the list. Subjects that no waiting file answers are
// written back for a later run.
int32_t traiter_avis() {
  const std::string dossier = reception();
  const std::string avis = fse::chemin_dans(dossier, "Avis");
  const std::string liste = Ini_LireCle(kSectionMail, "Subject", "", avis.c_str(), kTailleListeAvis);
  if (r::dossier_existe(dossier) && liste.empty()) return 0;
  // Read once for all subjects, before any unlocking.
  const std::vector<B2Attente> b2 = b2_en_attente();
  std::vector<std::string> gardes;
  for (const std::string& sujet : elements(liste, "+")) {
    bool trouve = false;
    for (const B2Attente& b : b2) {
      // There is no stop at the first match: every waiting file with this subject is unlocked.
      if (!repond_a(b, sujet)) continue;
      trouve = true;
      deverrouiller_lots(0, b.nom.c_str(), "non remis");
    }
    // With "A+B" stored and a waiting file that answers only A, "B" is what remains.
    if (!trouve) gardes.push_back(sujet);
  }
  const std::string reste = joindre(gardes);
  // A null value removes the key, so an emptied list leaves no blank entry behind.
  WritePrivateProfileString(kSectionMail, "Subject", reste.empty() ? nullptr : reste.c_str(),
                            avis.c_str());
  Ini_ViderSiModifie(avis.c_str(), true);
  return 0;
}

// One message, put together from the items at the same position in the four lists of the Service
// file.
struct MessageService {
  std::string sujet, repond_a, code, libelle;
};

// What a service message does to the B2 file it answers. True once handled; *bloque when an
// unlocking met a lot without its marker.
void appliquer_message(int64_t fenetre, const MessageService& m, const B2Attente& b,
                       bool& traite, bool& bloque) {
  const ServicesCourriersRetour& s = famille().en_place();
  const std::string pj = r::lire(b.index, b.section, "PJ", 64);
  const std::string_view sujet = m.sujet;
  const std::size_t barre = m.sujet.rfind('/');
  // The action depends on what follows the last slash of the subject, or on the whole subject when
  // it has none. The separate rejection code of the message is not consulted here.
  const std::string code = barre == std::string::npos ? m.sujet : m.sujet.substr(barre + 1);
  const char* rejet = "service/rejet";
  if (sujet.starts_with("SO/")) {
    // The message concerns the attachments only, so the lots are left as they are. A B2 file
    // without a PJ key needs no action.
    if (!pj.empty()) s.PJ_AppliquerMessageService(fenetre, pj.c_str(), code.c_str());
  } else if (sujet.starts_with("AR_P/SO/")) {
    // Must be tested before the plain "AR_P/" below, which also matches these subjects and would
    // put the lots on hold.
    if (!pj.empty()) s.PJ_MettreEnAttente(fenetre, pj.c_str());
  } else if (sujet.starts_with("AR_P/")) {
    KOB_Mise_en_attente_LOTS(fenetre, b.nom.c_str(), "service");
  } else if (!code.empty() && code[0] == '3') {
    // Codes in 3 put the lots in error and recover them, whereas codes in 1 and 2 unlock them for
    // another sending.
    Deverrouille_FSE(fenetre, b.nom.c_str(), rejet);
  } else if (!code.empty() && (code[0] == '2' || code[0] == '1')) {
    // Accumulated with |= so that a later success cannot hide an earlier failure.
    // Deverrouille_LOTS also answers 1 when memory runs out, which blocks in the same way.
    bloque |= Deverrouille_LOTS(fenetre, b.nom.c_str(), rejet) == 1;
  } else if (code.starts_with("4015")) {
    // 4015 only informs and leaves the lots alone, while 4005 informs and unlocks. Both have to
    // come before the general test for codes in 4, which would otherwise take them.
    resultat("Une mise \xE0 jour des certificats de chiffrement est n\xE9""cessaire\n",
             "Chiffrement des PJ de facturation");
  } else if (code.starts_with("4005")) {
    resultat("Une mise \xE0 jour des certificats de chiffrement est imp\xE9rative\n",
             "Chiffrement des PJ de facturation");
    bloque |= Deverrouille_LOTS(fenetre, b.nom.c_str(), rejet) == 1;
  } else if (!code.empty() && code[0] == '4') {
    bloque |= Deverrouille_LOTS(fenetre, b.nom.c_str(), rejet) == 1;
  }
  // Set for any message that reaches a B2 file, even when its code calls for no action, so that
  // such a message does not come back at each run.
  traite = true;
}

int32_t traiter_service(int64_t fenetre) {
  const std::string dossier = reception();
  const bool dossier_present = r::dossier_existe(dossier);
  const std::string service = fse::chemin_dans(dossier, "Service");
  // An absent folder makes every key read as empty, which ends the function at the test on the
  // subjects below.
  const auto lire = [&](const char* cle, uint32_t taille) {
    return dossier_present ? Ini_LireCle(kSectionMail, cle, "", service.c_str(), taille)
                           : std::string();
  };
  const std::string sujets = lire("Subject", kTailleListeService);
  const std::string reponses = lire("In_Reply_To", kTailleListeService);
  if (sujets.empty() || reponses.empty()) return 0;
  const std::vector<std::string> s = elements(sujets, "+,");
  const std::vector<std::string> ir = elements(reponses, "+,");
  const std::vector<std::string> c = elements(lire("Code_rejet", kTailleCodesService), "+,");
  // Labels are split at the plus sign only. They are free text, and a comma inside one would shift
  // all the labels after it.
  const std::vector<std::string> lib = elements(lire("Lib_rejet", kTailleListeService), "+");
  // A list shorter than the others gives empty items instead of a read past its end.
  const auto item = [](const std::vector<std::string>& v, std::size_t i) {
    return i < v.size() ? v[i] : std::string();
  };
  const std::vector<B2Attente> b2 = b2_en_attente();
  const std::string rapports = r::repertoire("Rapports");
  // Both flags cover the whole batch, because the keys are erased together or not at all.
  bool traite = false, bloque = false;
  for (std::size_t i = 0; i < std::max(s.size(), ir.size()); ++i) {
    const MessageService m{item(s, i), item(ir, i), item(c, i), item(lib, i)};
    Trace_Ecrire("\n\nMessage de service : ");
    Trace_Ecrire(("\nSubject : " + m.sujet).c_str());
    Trace_Ecrire(("\nIn-Reply-to : " + m.repond_a).c_str());
    Trace_Ecrire(("\nCode : " + m.code).c_str());
    Trace_Ecrire(("\nLibell\xE9 : " + m.libelle).c_str());
    // Only messages with a rejection code are shown to the user; all of them go to the trace.
    if (!m.code.empty())
      resultat(m.libelle + "\nCode de rejet : " + m.code + "\n" + m.repond_a,
               "Message de service");
    for (const B2Attente& b : b2)
      if (repond_a(b, m.repond_a)) appliquer_message(fenetre, m, b, traite, bloque);
    if (!traite && r::dossier_existe(rapports) &&
        Reclamation_RapprocherRejet(m.repond_a.c_str(), m.code.c_str()) > 0)
      traite = true;
  }
  if (traite && !bloque && dossier_present) {
    // Reached only when something was handled and no unlocking was blocked. Otherwise the four
    // lists stay whole and the messages are read again next time. They go together because their
    // items correspond by position.
    for (const char* cle : {"Subject", "In_Reply_To", "Code_rejet", "Lib_rejet"})
      WritePrivateProfileString(kSectionMail, cle, nullptr, service.c_str());
    Ini_ViderSiModifie(service.c_str(), true);
  }
  return 0;
}

}  // namespace

ServicesCourriersRetour CourriersRetour_DefinirServices(const ServicesCourriersRetour& s) {
  return famille().installer(s);
}

// The public form keeps an allocation failure from leaving the function. Its 1 is the same as for
// a missing marker, so callers treat both as an incomplete unlocking.
int32_t Deverrouille_LOTS(int64_t fenetre, const char* nom, const char* raison) {
  try {
    return deverrouiller_lots(fenetre, nom, raison);
  } catch (const std::bad_alloc&) {
    erreur_allocation("D\xE9verrouille_LOTS");
    return 1;
  }
}

// Here 1 can only mean that memory ran out, as the work itself always answers 0.
int32_t Deverrouille_FSE(int64_t fenetre, const char* nom, const char* raison) {
  try {
    return deverrouiller_fse(fenetre, nom, raison);
  } catch (const std::bad_alloc&) {
    erreur_allocation("D\xE9verrouille_FSE");
    return 1;
  }
}

int32_t KOB_Mise_en_attente_LOTS(int64_t, const char* nom, const char* raison) {
  try {
    return mettre_en_attente(nom, raison);
  } catch (const std::bad_alloc&) {
    erreur_allocation("KOB_Mise_en_attente_LOTS");
    return 1;
  }
}

// The window is not used: the unlocking that follows an undelivered mail runs with window 0.
int32_t Touche_fichiers_avis(int64_t) {
  try {
    return traiter_avis();
  } catch (const std::bad_alloc&) {
    erreur_allocation("Touche_fichiers_avis");
    return 1;
  }
}

int32_t Touche_fichiers_service(int64_t fenetre) {
  try {
    return traiter_service(fenetre);
  } catch (const std::bad_alloc&) {
    erreur_allocation("Touche_fichiers_service");
    return 1;
  }
}

int32_t Courriers_TraiterRetours(int64_t fenetre) { return Touche_fichiers_service(fenetre); }
int32_t Courriers_TraiterAvis(int64_t fenetre) { return Touche_fichiers_avis(fenetre); }
// The received conventions and groupings ("*.csv") are announced by the installation of the
// received updates, which the same follow-up command runs once it has moved them into the
// updates folder: announcing them here, before that move, would name the previous reception's
// files and show the message twice.
int32_t Courriers_TraiterConventions(int64_t) { return 0; }

void CourriersRetour_Installer() {
  // Installing an empty set is the way to get the current one back. Only the members assigned
  // below change, and the second call returns the rest as they were, so services set earlier by
  // others are kept.
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.Courriers_TraiterRetours = Courriers_TraiterRetours;
  s.Courriers_TraiterAvis = Courriers_TraiterAvis;
  s.Courriers_TraiterConventions = Courriers_TraiterConventions;
  s.MisesAJour_Traiter = MisesAJour_Traiter;
  // The lambda fits the decoder, which takes no window, to the signature that the service
  // requires.
  s.Transmission_DecoderErreurs = [](int64_t) { return Teletrans_DecoderErreurs(); };
  CommandesLots_DefinirServices(s);
  ReceptionCourrier_DefinirServices({Pop_RecupererMessages, Pop_SupprimerMessage, Pop_Quitter});
}
