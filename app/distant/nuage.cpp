/*
 * Exchanges invoices, batches and their counters with a remote server over the transport in place.
 * The public Cloud_ entry points for import and export hand a worker from the anonymous namespace
 * to QelcomClient_Requete; each export worker and the invoice import first run QelcomClient_Tester
 * and Cloud_OuvrirDossierPS, and stop at the first failure. Requests go through
 * Nuage_EchangerJusquA, which sends one text or archive message, gathers the answer up to its
 * terminator and strips the "OK/" prefix. Exports pack the files of an item into an archive, and
 * the local copies are cleared or moved to a backup folder only after the server has accepted it.
 */
#include "nuage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "archives.h"
#include "cache_historique.h"
#include "chemins.h"
#include "client_securise.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "retour_dialogue.h"

using namespace thelvane::cp1252;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFin = "\r\n.\r\n";
// Longest accepted length of each field of the TEST answer; champ empties a longer one instead of
// cutting it.
constexpr std::size_t kTailleNom = 31;
constexpr std::size_t kTailleVersion = 7;
constexpr std::size_t kTailleDate = 10;
constexpr std::size_t kTailleHeure = 8;
constexpr std::size_t kTailleUtc = 20;
// Inclusive on both sides: a gap of exactly 30 minutes still passes, 31 does not.
constexpr int64_t kEcartMaxMinutes = 30;
constexpr uint32_t kAnneeBase = 1997;
// Seconds granted to one wait. Nuage_EchangerJusquA starts a new wait of this length after each
// partial block and after each retry the user accepts.
constexpr int kAttenteReponse = 30;
constexpr const char* kSection = "RozArude";

// Invoice file set of an upload, in this order; the last one is left out when `Config_distante`
// is "O".
constexpr const char* kExtensionsFacture[] = {"fse", "dre", "hif", "kob", "fs_", "dr_", "img", "inf"};

// ---------------------------------------------------------------------------------------------
// Reading the TEST answer.

std::vector<std::string_view> mots(std::string_view texte) {
  // The views point into `texte`, so the caller must keep that text alive while it uses them. Only
  // spaces separate: a tab or a line break stays inside its word.
  std::vector<std::string_view> m;
  std::size_t i = 0;
  while (i < texte.size()) {
    while (i < texte.size() && texte[i] == ' ') ++i;
    const std::size_t debut = i;
    while (i < texte.size() && texte[i] != ' ') ++i;
    if (i > debut) m.push_back(texte.substr(debut, i - debut));
  }
  return m;
}

// A word that is too long gives an empty field, so that the later checks refuse it. A version of 8
// characters becomes "" and then fails the four-character minimum of Nuage_VersionCoherente.
std::string champ(std::string_view mot, std::size_t taille) {
  return mot.size() <= taille ? std::string(mot) : std::string();
}

// Empty text is refused as well, since nombre would read it as 0.
bool chiffres(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The copy gives strtoull the terminating zero that a view lacks. strtoull stops silently at the
// first non-digit, so callers check with chiffres first.
uint64_t nombre(std::string_view t) { return std::strtoull(std::string(t).c_str(), nullptr, 10); }

// Minutes since 1997 of a date AAAAMMJJ and a time HHMM given as digit texts; false when they
// are not digits of a real date and time.
bool minutes(std::string_view date, std::string_view heure, uint64_t* resultat) {
  if (date.size() != 8 || heure.size() != 4 || !chiffres(date) || !chiffres(heure)) return false;
  const uint64_t d = nombre(date);
  const uint64_t h = nombre(heure);
  // The time is split as HHMM: 1405 gives 1405 / 100 = 14 hours and 1405 % 100 = 5 minutes, while
  // 1260 is refused because 60 is over 59. `resultat` is left untouched on a refusal.
  if (DateNumeriqueValide(d) == 0 || h / 100 > 23 || h % 100 > 59) return false;
  *resultat = DateMinutesDepuis(d, h, kAnneeBase);
  return true;
}

bool proches(uint64_t a, uint64_t b) {
  // The subtraction is signed because an unsigned one would wrap to a huge number whenever `a` is
  // the earlier time.
  const int64_t ecart = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  return ecart <= kEcartMaxMinutes && ecart >= -kEcartMaxMinutes;
}

// "AAAA-MM-JJTHH:MM..." as AAAAMMJJ and HHMM.
bool decomposer_utc(std::string_view u, std::string* date, std::string* heure) {
  // Only the length and the separators are checked here; the digits are left to minutes.
  // "2024-03-05T14:05:00Z" gives "20240305" and "1405", the seconds being ignored.
  if (u.size() < 16 || u[4] != '-' || u[7] != '-' || u[10] != 'T' || u[13] != ':') return false;
  *date = std::string(u.substr(0, 4)) + std::string(u.substr(5, 2)) + std::string(u.substr(8, 2));
  *heure = std::string(u.substr(11, 2)) + std::string(u.substr(14, 2));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Settings and files.

const char* profil() { return Chemin_ProfilPrincipal(); }

std::string parametre(const char* cle, const char* defaut, uint32_t taille = 1024) {
  return Ini_LireCle(Ini_SectionParametres(), cle, defaut, profil(), taille);
}

// "_" + `Instance_identificateur` when set.
std::string instance() {
  // The suffix keeps the counters of several instances apart on the server: with the identifier
  // "2", Numero_FSE is read and written there as Numero_FSE_2.
  const std::string i = parametre("Instance_identificateur", "", 32);
  return i.empty() ? std::string() : "_" + i;
}

std::string identifiant_ps() {
  std::string id = Ini_LireCle("PS", "Identifiant", "", profil(), 9);
  // The account identifier serves only when "Identifiant" is empty. The result may still be empty
  // if neither key is set.
  if (id.empty()) id = Ini_LireCle("PS", "Identifiant_Compte", "", profil(), 9);
  return id;
}

std::string dossier_travail(const char* cle) {
  char tampon[1024];
  Chemin_RepertoireTravail(cle, tampon, sizeof tampon);
  return tampon;
}

bool nom_nu(std::string_view nom) {
  // Refuses what could lead a path out of its folder or add a field to a request, where '/' is the
  // separator. A "*" passes, which importer_factures relies on.
  return !nom.empty() && nom.find('/') == std::string_view::npos &&
         nom.find('\\') == std::string_view::npos && nom.find('\0') == std::string_view::npos &&
         nom != "." && nom != "..";
}

bool existe(const std::string& chemin) {
  // The error_code form does not throw: a path that cannot be examined counts as absent.
  std::error_code e;
  return fs::is_regular_file(chemin, e);
}

void trace(int64_t fenetre, std::string_view texte) {
  Fen_AjouterTexte(fenetre, texte.data(), static_cast<int64_t>(texte.size()));
}

void erreur_configuration(int64_t fenetre, const char* message) {
  KOB_Err_Message(fenetre, message, "Erreur de configuration",
                  thelvane::coquille::kBoiteErreur);
}

// An item (invoice or batch) of a folder: its files "File<id>.<ext>".
struct Element {
  std::string id;                     // what follows "File"
  std::vector<std::string> fichiers;  // the bare names that exist
};

// The files of the item among the extensions, those that exist.
Element element(const std::string& dossier, const std::string& id,
                const std::vector<std::string>& extensions) {
  Element e{id, {}};
  for (const std::string& ext : extensions) {
    const std::string nom = "File" + id + "." + ext;
    // The order of the extensions is kept in the list; effacer then handles the files in that same
    // order.
    if (existe(dossier + "/" + nom)) e.fichiers.push_back(nom);
  }
  return e;
}

// The identifiers of the "File<id>.<ext>" files of the folder, in name order.
std::vector<std::string> identifiants(const std::string& dossier, const std::string& ext) {
  std::vector<std::string> ids;
  std::error_code e;
  // A folder that is missing or unreadable sets `e` and ends the loop, so the result is then empty
  // or partial rather than an exception.
  for (fs::directory_iterator it(dossier, e), fin; !e && it != fin; it.increment(e)) {
    const std::string nom = it->path().filename().string();
    const std::string suffixe = "." + ext;
    // The strict length test guarantees an identifier of at least one character: "File123.hif"
    // gives "123", while "File.hif" is skipped.
    if (nom.size() > 4 + suffixe.size() && nom.compare(0, 4, "File") == 0 &&
        nom.compare(nom.size() - suffixe.size(), suffixe.size(), suffixe) == 0 &&
        it->is_regular_file(e))
      ids.push_back(nom.substr(4, nom.size() - 4 - suffixe.size()));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The archive of the item's files, built in its folder; empty when it could not be built.
std::string archive(const std::string& dossier, const std::vector<std::string>& fichiers) {
  // The archive calls take no handle, so they work on one archive at a time and must follow this
  // order: open, add, compress, read.
  if (fichiers.empty() || ArchiveTgz_Ouvrir(dossier.c_str()) == 0) return {};
  bool ok = true;
  // The call stands before `&& ok` so that the remaining files are still added after a failure;
  // the other way round, the short circuit would skip them.
  for (const std::string& f : fichiers) ok = ArchiveTgz_AjouterFichier(f.c_str()) != 0 && ok;
  const int64_t taille = ArchiveTgz_Compresser();
  // The compressed size fixes the buffer length. A size of zero or less gives an empty buffer, and
  // the test that follows returns before reading into it.
  std::string octets(static_cast<std::size_t>(taille > 0 ? taille : 0), '\0');
  if (taille <= 0 || ArchiveTgz_Lire(octets.data(), taille) == 0 || !ok) return {};
  return octets;
}

// Moves one file; a copy then removal when a rename cannot cross file systems.
bool deplacer(const std::string& source, const std::string& cible) {
  std::error_code e;
  fs::rename(source, cible, e);
  if (!e) return true;
  // The source is removed only once the copy has succeeded, so a failed copy leaves the original
  // in place.
  if (!fs::copy_file(source, cible, fs::copy_options::overwrite_existing, e)) return false;
  return fs::remove(source, e);
}

// The local clearing of an item accepted by the server, in its folder; `lettre` replaces the
// final "_" of a file whose older form is dropped from the backup folder ('e' invoices, 't'
// batches); `cle` is its history cache key; `index` its index file name.
bool effacer(const std::string& dossier, const Element& item, char lettre, const std::string& cle,
             const std::string& index) {
  bool ok = true;
  std::error_code e;
  // With "Epuration" set, the files move to a folder named after the working one plus "bak", for
  // example ".../FSE" to ".../FSEbak"; otherwise they are deleted.
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Epuration", 0, profil()) != 0) {
    const std::string sauvegarde = dossier + "bak";
    fs::create_directories(sauvegarde, e);
    for (const std::string& f : item.fichiers) {
      if (f.back() == '_') {
        std::string ancien = f;
        // With 'e', moving "File123.fs_" first drops "File123.fse" from the backup folder, and
        // "File123.dr_" drops "File123.dre". The result of this removal is ignored because the
        // older form need not be there.
        ancien.back() = lettre;
        fs::remove(sauvegarde + "/" + ancien, e);
      }
      // The move comes before `&& ok` so that one failure does not keep the other files from being
      // moved.
      ok = deplacer(dossier + "/" + f, sauvegarde + "/" + f) && ok;
    }
    // The history of the backup folder gets an entry only when the index file is really there,
    // since the entry is built from that file.
    if (!index.empty() && existe(sauvegarde + "/" + index))
      Cache_AjouterEntree(sauvegarde.c_str(), (sauvegarde + "/" + index).c_str(), cle.c_str());
  } else {
    for (const std::string& f : item.fichiers) ok = fs::remove(dossier + "/" + f, e) && ok;
  }
  // The working folder's cache entry goes in both modes, even when a file could not be moved or
  // deleted.
  Cache_SupprimerEntree(dossier.c_str(), cle.c_str());
  return ok;
}

// The wait for an answer, one second at a time so that the end of the run is seen at once: 1
// when bytes can be read within kAttenteReponse seconds.
bool attendre_reponse(const TransportDistant& t) {
  for (int i = 0; i < kAttenteReponse; ++i) {
    // A result other than 1 uses up one of the 30 rounds, and the end of the run is checked
    // between rounds.
    if (t.attendre(1) == 1) return true;
    if (RetourDialogue_Ferme()) return false;
  }
  return false;
}

bool meme_ps(int64_t fenetre, const std::string& valeur, const std::string& ps) {
  // A plain text comparison, so two empty values also match. On a mismatch the box is shown here,
  // and callers only have to stop.
  if (valeur == ps) return true;
  erreur_configuration(fenetre, "Différents PS se trouvent mélangés dans le même répertoire"_w1252.c_str());
  return false;
}

// The invoice's practitioner, when its ".hif" exists, is the practitioner of the workstation.
bool ps_facture(int64_t fenetre, const std::string& dossier, const std::string& id) {
  const std::string hif = dossier + "/File" + id + ".hif";
  // Without a ".hif" there is nothing to compare. This happens for the current invoice of
  // exporter_factures, whose identifier does not come from a listing of ".hif" files.
  if (!existe(hif)) return true;
  return meme_ps(fenetre, Ini_LireCle(id.c_str(), "NumPS", "", hif.c_str(), 9), identifiant_ps());
}

bool ps_lot(int64_t fenetre, const std::string& dossier, const std::string& n) {
  const std::string hil = dossier + "/File0" + n + ".hil";
  std::string valeur = Ini_LireCle(n.c_str(), "NumPS", "", hil.c_str(), 9);
  if (valeur.empty()) {
    // Without NumPS the practitioner is taken from NumEmet: the last character is dropped, then
    // the last 8 are kept. "99123456781" becomes "9912345678", then "12345678".
    std::string emetteur = Ini_LireCle(n.c_str(), "NumEmet", "", hil.c_str());
    if (!emetteur.empty()) emetteur.pop_back();
    valeur = emetteur.size() > 8 ? emetteur.substr(emetteur.size() - 8) : emetteur;
  }
  return meme_ps(fenetre, valeur, identifiant_ps());
}

std::vector<std::string> extensions_facture() {
  std::vector<std::string> e(std::begin(kExtensionsFacture), std::end(kExtensionsFacture));
  // pop_back drops "inf", so that extension has to stay last in kExtensionsFacture.
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Config_distante", 0, profil()) != 0) e.pop_back();
  return e;
}

// Sends the item's archive; clears it locally once accepted.
bool envoyer_element(int64_t fenetre, const std::string& repertoire, const std::string& dossier,
                     const Element& item, char lettre, const std::string& cle,
                     const std::string& index) {
  // An empty archive means nothing to send or a failed build; both stop here, before any request
  // leaves.
  const std::string octets = archive(dossier, item.fichiers);
  if (octets.empty()) return false;
  std::string valeur;
  if (Nuage_Echanger(fenetre, "WRITELISTFILES://" + repertoire + "/" + octets, &valeur, false) == 0)
    return false;
  // The server already holds the item at this point. A false result here means that the local
  // clearing failed, and the calling export stops on it.
  return effacer(dossier, item, lettre, cle, index);
}

// The counter write of a key of the counter file.
bool ecrire_compteur(int64_t fenetre, const std::string& chemin, const std::string& cle,
                     const std::string& valeur) {
  std::string reponse;
  return Nuage_Echanger(fenetre,
                        "WRITEFILESTRING://" + chemin + "/KORUM-Orbile/" + cle + instance() + "/" +
                            valeur,
                        &reponse, true) != 0;
}

bool lire_compteur(int64_t fenetre, const std::string& cle, std::string* valeur) {
  return Nuage_Echanger(fenetre,
                        "READFILESTRING://FSE/Numero.rpf/KORUM-Orbile/" + cle + instance(), valeur,
                        true) != 0;
}

int32_t exporter_factures(int64_t fenetre, void*) {
  // The counter check must come before any counter write: it compares the server's value with the
  // last synchronised one, and a write would erase the difference it looks for.
  if (QelcomClient_Tester(fenetre) == 0 || Cloud_OuvrirDossierPS(fenetre) == 0 ||
      Cloud_VerifierCompteurFSE(fenetre) == 0)
    return 0;
  const ServicesClientSecurise& s = ClientSecurise_Services();
  char compteur[64] = {};
  // Without the local counter the server's would be overwritten with nothing.
  if (s.Compteur_FSE_Lire(compteur, profil()) == 0 || compteur[0] == '\0') return 0;
  if (!ecrire_compteur(fenetre, "FSE/Numero.rpf", "Numero_FSE", compteur)) return 0;
  for (const char* cle : {"Numero_FSE_debut", "Numero_FSE_fin"}) {
    const std::string v = Ini_LireCle("KORUM-Orbile", cle, "", profil());
    // An empty bound is not sent, which leaves the server's own value as it is.
    if (!v.empty() && !ecrire_compteur(fenetre, "FSE/Numero.rpf", cle, v)) return 0;
  }
  // Records the value just sent as the synchronised one, once all the counter writes have passed.
  // Cloud_VerifierCompteurFSE compares the server with it on the next export.
  s.Compteur_FSE_EcrireRps(compteur);
  const std::string dossier = dossier_travail("FSE");
  const std::vector<std::string> ext = extensions_facture();
  // Identifiers already handled. The folder is listed again for each invoice, and this set keeps
  // the loop from choosing the same one twice.
  std::set<std::string> vus;
  char courante[64] = {};
  s.IdFactureCourante_Lire(courante);
  // The current invoice goes first; the empty text makes the loop start with the folder listing
  // instead.
  std::string id = nom_nu(courante) ? courante : "";
  for (;;) {
    if (id.empty()) {
      for (const std::string& i : identifiants(dossier, "hif"))
        if (vus.count(i) == 0 && nom_nu(i)) {
          id = i;
          break;
        }
      // Nothing new in the folder: this is the only successful way out of the loop.
      if (id.empty()) return 1;
    }
    vus.insert(id);
    const Element item = element(dossier, id, ext);
    if (!item.fichiers.empty()) {
      if (!ps_facture(fenetre, dossier, id)) return 0;
      // Each invoice is sent and cleared on its own, so a failure here leaves those already
      // accepted cleared and the rest untouched.
      if (!envoyer_element(fenetre, "FSE", dossier, item, 'e', id, "File" + id + ".hif")) return 0;
    }
    // Empties the identifier so that the next round looks for another one in the folder.
    id.clear();
  }
}

int32_t exporter_en_un_envoi(int64_t fenetre, void*) {
  if (QelcomClient_Tester(fenetre) == 0 || Cloud_OuvrirDossierPS(fenetre) == 0) return 0;
  const std::string dossier = dossier_travail("FSE");
  const std::vector<std::string> ext = extensions_facture();
  std::vector<Element> items;
  std::vector<std::string> fichiers;
  for (const std::string& id : identifiants(dossier, "hif")) {
    if (!nom_nu(id)) continue;
    // One invoice of another practitioner stops the export before anything is sent, unlike
    // exporter_factures, which may already have sent earlier ones.
    if (!ps_facture(fenetre, dossier, id)) return 0;
    items.push_back(element(dossier, id, ext));
    // `fichiers` gathers the names of all invoices for the single archive, while `items` keeps
    // them grouped for the clearing, which needs one cache key and index per invoice.
    fichiers.insert(fichiers.end(), items.back().fichiers.begin(), items.back().fichiers.end());
  }
  if (items.empty()) return 1;
  const std::string octets = archive(dossier, fichiers);
  if (octets.empty()) return 0;
  std::string valeur;
  if (Nuage_Echanger(fenetre, "WRITELISTFILES://FSE/" + octets, &valeur, false) == 0) return 0;
  // Accepted: only now are the invoices cleared.
  bool ok = true;
  // The loop goes on after a failed clearing, since the server has accepted the whole set; the
  // failure only shows in the result.
  for (const Element& item : items)
    ok = effacer(dossier, item, 'e', item.id, "File" + item.id + ".hif") && ok;
  return ok ? 1 : 0;
}

// Unpacks the received archive into the folder when every entry is a bare file name: through a
// fresh folder inside it, where an entry in a sub-folder cannot be written, so that one hostile
// entry refuses the whole archive.
int32_t deballer(const std::string& dossier, std::string_view octets) {
  std::error_code e;
  std::string modele = dossier + "/.reception-XXXXXX";
  // mkdtemp replaces the X characters in place, so `modele` holds the real folder name only after
  // this call. Being inside the target folder, the new folder normally lets deplacer use a simple
  // rename.
  if (::mkdtemp(modele.data()) == nullptr) return 0;
  const std::string accueil = modele;
  int32_t ok = ArchiveTgz_Extraire(accueil.c_str(), nullptr, octets.data(),
                                   static_cast<int64_t>(octets.size()));
  std::vector<std::string> noms;
  for (fs::directory_iterator it(accueil, e), fin; ok != 0 && !e && it != fin; it.increment(e)) {
    // One entry that is not a regular file refuses the whole set. The names are collected first
    // and moved after the loop, so nothing reaches the target before all entries are checked and
    // the listing is not disturbed.
    if (!it->is_regular_file(e)) ok = 0;
    noms.push_back(it->path().filename().string());
  }
  if (e) ok = 0;
  for (const std::string& n : noms)
    if (ok != 0 && !deplacer(accueil + "/" + n, dossier + "/" + n)) ok = 0;
  // Removes the reception folder on success and failure alike, with whatever was not moved.
  fs::remove_all(accueil, e);
  return ok;
}

// Carries the identifier through the untyped context pointer to importer_factures.
struct Importation {
  std::string id;
};

int32_t importer_factures(int64_t fenetre, void* contexte) {
  const std::string& id = static_cast<Importation*>(contexte)->id;
  if (QelcomClient_Tester(fenetre) == 0 || Cloud_OuvrirDossierPS(fenetre) == 0) return 0;
  std::string requete = "READBACKUPLISTFILES://FSE/File" + id + ".hif/fse/dre";
  if (id != "*") requete += "/fs_/dr_";
  requete += "//kob/inf";
  std::string octets;
  if (Nuage_Echanger(fenetre, requete, &octets, false) == 0) return 0;
  trace(fenetre, "\nTaille utile données reçues : "_w1252);
  Fen_AjouterLong(fenetre, static_cast<long>(octets.size()));
  return deballer(dossier_travail("FSE"), octets);
}

int32_t exporter_lots(int64_t fenetre, void*) {
  if (QelcomClient_Tester(fenetre) == 0 || Cloud_OuvrirDossierPS(fenetre) == 0) return 0;
  char compteur[64] = {};
  if (ClientSecurise_Services().Compteur_LotsFSE_Lire(compteur, profil()) == 0 ||
      compteur[0] == '\0')
    return 0;
  if (!ecrire_compteur(fenetre, "Lots/Numero.rpl", "Numero_Lots_FSE", compteur)) return 0;
  const std::string dossier = dossier_travail("Lots");
  std::set<std::string> vus;
  // The batch counter doubles as the number of the first batch to send; the others come from the
  // folder listing.
  std::string n = nom_nu(compteur) ? compteur : "";
  for (;;) {
    if (n.empty()) {
      // The batch number: the 3 characters before ".hil".
      for (const std::string& i : identifiants(dossier, "hil")) {
        // "File0123.hil" has the identifier "0123" and so the number "123"; the "0" is put back
        // when the file names are built.
        const std::string numero = i.size() >= 3 ? i.substr(i.size() - 3) : i;
        if (vus.count(numero) == 0 && nom_nu(numero)) {
          n = numero;
          break;
        }
      }
      if (n.empty()) return 1;
    }
    vus.insert(n);
    const Element item = element(dossier, "0" + n, {"lot", "hil"});
    if (!item.fichiers.empty()) {
      if (!ps_lot(fenetre, dossier, n)) return 0;
      if (!envoyer_element(fenetre, "Lots", dossier, item, 't', n, "File0" + n + ".hil")) return 0;
    }
    n.clear();
  }
}

int32_t compteurs(int64_t fenetre, void*) {
  struct Cle {
    const char* cle;
    const char* trace;
  };
  static const Cle kCles[] = {{"Numero_FSE", "\nCompteur facture distant : "},
                              {"Numero_FSE_debut", "\nCompteur début distant : "_w1252.c_str()},
                              {"Numero_FSE_fin", "\nCompteur fin distant : "}};
  // A counter that could not be kept makes the import a failure: the counters are not in step.
  bool ok = true;
  for (const Cle& c : kCles) {
    std::string valeur;
    // A failed read stops at once; counters stored in earlier rounds stay stored.
    if (!lire_compteur(fenetre, c.cle, &valeur)) return 0;
    trace(fenetre, c.trace);
    trace(fenetre, valeur);
    if (std::strcmp(c.cle, "Numero_FSE") == 0) {
      // Only a nine-character value is stored as the synchronised counter, the same length that
      // Cloud_VerifierCompteurFSE keeps of the local copy.
      if (valeur.size() == 9)
        ok = ClientSecurise_Services().Compteur_FSE_EcrireRps(valeur.c_str()) != 0 && ok;
    } else {
      // A value on one line only: a line break would add keys or sections to the profile.
      ok = Ini_TexteSurUneLigne(valeur) &&
           WritePrivateProfileString("KORUM-Orbile", c.cle, valeur.c_str(), profil()) != 0 && ok;
    }
  }
  return ok ? 1 : 0;
}

}  // namespace

ReponseTestNuage Nuage_LireReponseTest(std::string_view texte) {
  ReponseTestNuage r;
  const std::vector<std::string_view> m = mots(texte);
  const std::string_view a = "à"_w1252;
  // Each keyword announces the word after it, and `suivant` guards the end of the text. "serveur
  // ThelvaneX 5.10.2 le 05/03/2024" fills the name, the version and the date; fields without their
  // keyword stay empty, and a repeated keyword overwrites the earlier value.
  for (std::size_t i = 0; i < m.size(); ++i) {
    const bool suivant = i + 1 < m.size();
    if (m[i] == "serveur" && suivant) {
      r.nom = champ(m[i + 1], kTailleNom);
      if (i + 2 < m.size()) r.version = champ(m[i + 2], kTailleVersion);
    } else if (m[i] == "le" && suivant) {
      r.date = champ(m[i + 1], kTailleDate);
    } else if (m[i] == a && suivant) {
      r.heure = champ(m[i + 1], kTailleHeure);
    } else if (m[i] == "ISO8601" && suivant) {
      r.utc = champ(m[i + 1], kTailleUtc);
    }
  }
  return r;
}

bool Nuage_VersionCoherente(const ReponseTestNuage& r, const char* version_locale) {
  static const char* const kNoms[] = {"Thelvane", "ThelvaneX", "ThelvaneOSX",
                                      "Cordex",   "CordexX",   "CordexOSX"};
  const bool nom = std::any_of(std::begin(kNoms), std::end(kNoms),
                               [&](const char* n) { return r.nom == n; });
  const std::string locale = version_locale != nullptr ? version_locale : "";
  // Only the first four characters count: "5.10.2" agrees with "5.10.7" but not with "5.11.0". The
  // size test keeps two short or empty versions from passing as equal.
  return nom && r.version.substr(0, 4) == locale.substr(0, 4) && r.version.size() >= 4;
}

bool Nuage_HorlogeCoherente(const ReponseTestNuage& r, const char* maintenant, const char* utc) {
  std::string heure = r.heure;
  if (heure.size() <= 7) heure += ":00";
  uint64_t distant = 0;
  uint64_t local = 0;
  const std::string_view m = maintenant != nullptr ? maintenant : "";
  // First attempt, in local time: "05/03/2024" and "14:05" become "20240305" and "1405"; against
  // "20240305141200" the gap is 7 minutes, which passes. The length tests come first because the
  // indexing and substr calls depend on them.
  if (r.date.size() == 10 && r.date[2] == '/' && r.date[5] == '/' && heure.size() >= 5 &&
      heure[2] == ':' && m.size() >= 12 &&
      minutes(r.date.substr(6, 4) + r.date.substr(3, 2) + r.date.substr(0, 2),
              heure.substr(0, 2) + heure.substr(3, 2), &distant) &&
      minutes(m.substr(0, 8), m.substr(8, 4), &local) && proches(distant, local))
    return true;
  std::string date_d, heure_d, date_l, heure_l;
  // Second attempt, in UTC, for when the local times differ or cannot be read, as with a server in
  // another time zone. One agreeing pair is enough.
  return !r.utc.empty() && utc != nullptr && decomposer_utc(r.utc, &date_d, &heure_d) &&
         decomposer_utc(utc, &date_l, &heure_l) && minutes(date_d, heure_d, &distant) &&
         minutes(date_l, heure_l, &local) && proches(distant, local);
}

int32_t Nuage_ReponseTerminee(std::string_view bloc, std::string* reponse) {
  // Only the end of the block is examined, so a terminator in the middle of the data does not end
  // the answer. "OK/12" followed by the terminator gives "OK/12"; otherwise `reponse` is left
  // untouched.
  if (bloc.size() < kFin.size() || bloc.substr(bloc.size() - kFin.size()) != kFin) return 0;
  if (reponse != nullptr) reponse->assign(bloc.substr(0, bloc.size() - kFin.size()));
  return 1;
}

int32_t Nuage_ReponseAcceptee(std::string_view reponse, std::string* erreur) {
  if (reponse.substr(0, 3) != "OK/") return 0;
  // An 'E' right after "OK/" marks a refusal and the rest is its message: "OK/Eabc" gives "abc". A
  // successful value therefore cannot begin with 'E'. An answer without "OK/" leaves `erreur`
  // unchanged.
  if (reponse.size() > 3 && reponse[3] == 'E') {
    if (erreur != nullptr) erreur->assign(reponse.substr(4));
    return 0;
  }
  return 1;
}

int32_t Nuage_Echanger(int64_t fenetre, std::string_view requete, std::string* valeur,
                       bool signaler) {
  return Nuage_EchangerJusquA(fenetre, requete, valeur, signaler, nullptr);
}

int32_t Nuage_EchangerJusquA(int64_t fenetre, std::string_view requete, std::string* valeur,
                             bool signaler, const std::function<bool()>& redemander) {
  const TransportDistant& t = TransportDistant_EnPlace();
  std::string message(requete);
  message += kFin;
  // The length is passed explicitly because an archive in the request may contain zero bytes.
  t.envoyer(message.data(), static_cast<int64_t>(message.size()));
  trace(fenetre, "\nRequête:"_w1252);
  // Only the first 33 characters are shown, since a request can carry a whole archive.
  trace(fenetre, requete.substr(0, 33));
  trace(fenetre, "...");
  while (!attendre_reponse(t)) {
    // Once the run has ended nobody is there to answer: the box would answer for ever.
    if (RetourDialogue_Ferme() || (redemander && !redemander())) return 0;
    // Answering yes only starts another wait: the request is not sent a second time. The end of
    // the run is checked again afterwards because it may have come while the box was open.
    if (BoiteMessage(fenetre, "Pas de réponse - voulez-vous refaire une tentative ?"_w1252.c_str(),
                     "Pas de réponse de la part du serveur"_w1252.c_str(),
                     thelvane::coquille::kBoiteAvertissement | thelvane::coquille::kBoiteOuiNon) !=
            thelvane::coquille::kReponseOui ||
        RetourDialogue_Ferme())
      return 0;
  }
  // recevoir fills this block and updates its capacity and used size across calls. It is freed
  // once after the loop, by which time `reponse` holds its own copy.
  void* bloc = nullptr;
  uint64_t capacite = 0;
  uint64_t utilise = 0;
  std::string reponse;
  bool termine = false;
  for (;;) {
    const uint64_t avant = utilise;
    // A receive that adds no bytes ends the loop like an error; without this test it could spin
    // for ever.
    if (t.recevoir(&bloc, &capacite, &utilise) != 0 || utilise <= avant) break;
    // The whole accumulated block is tested each time, because the terminator may arrive split
    // over two receives.
    if (Nuage_ReponseTerminee(std::string_view(static_cast<const char*>(bloc), utilise),
                              &reponse) != 0) {
      termine = true;
      break;
    }
    // A peer may not hold the worker with an endless answer.
    if (utilise > kNuageTailleMaxReponse || !attendre_reponse(t)) break;
  }
  std::free(bloc);
  // An incomplete answer, or one without "OK/", fails without a trace or a message; only a refusal
  // marked by 'E' can be reported through `signaler`.
  if (!termine || reponse.compare(0, 3, "OK/") != 0) return 0;
  trace(fenetre, "\nRéponse:"_w1252);
  trace(fenetre, reponse);
  std::string erreur;
  if (Nuage_ReponseAcceptee(reponse, &erreur) == 0) {
    if (signaler)
      KOB_Err_Message(fenetre, erreur.c_str(), "Import/export de FSE - erreur retour serveur",
                      thelvane::coquille::kBoiteErreur);
    return 0;
  }
  // Copies from position 3 on, which drops "OK/". An answer of just "OK/" is a success with an
  // empty value.
  if (valeur != nullptr) valeur->assign(reponse, 3);
  return 1;
}

int32_t QelcomClient_Tester(int64_t fenetre) { return QelcomClient_TesterJusquA(fenetre, nullptr); }

int32_t QelcomClient_TesterJusquA(int64_t fenetre, const std::function<bool()>& redemander) {
  std::string valeur;
  if (Nuage_EchangerJusquA(fenetre, "TEST://", &valeur, false, redemander) == 0) return 0;
  const ReponseTestNuage r = Nuage_LireReponseTest(valeur);
  char version[16] = {};
  VersionApplication(nullptr, version);
  // The version is checked before the clock, so when both disagree only the version message
  // appears.
  if (!Nuage_VersionCoherente(r, version)) {
    erreur_configuration(fenetre, "Les versions client et serveur distant sont incohérentes"_w1252.c_str());
    return 0;
  }
  char maintenant[16] = {};
  MaintenantAAAAMMJJHHMMSS(maintenant);
  if (!Nuage_HorlogeCoherente(r, maintenant, Date_Iso8601Utc())) {
    erreur_configuration(fenetre,
                         "Les dates ou horloges client et serveur distant sont incohérentes"_w1252.c_str());
    return 0;
  }
  return 1;
}

int32_t Cloud_OuvrirDossierPS(int64_t fenetre) {
  std::string valeur;
  return Nuage_Echanger(fenetre, "EXECSHOW://PM/PS_" + identifiant_ps(), &valeur, true);
}

int32_t Cloud_VerifierCompteurFSE(int64_t fenetre) {
  std::string valeur;
  if (!lire_compteur(fenetre, "Numero_FSE", &valeur)) return 0;
  // An empty counter on the server leaves nothing to compare, so the export may go on and write
  // the first value.
  if (valeur.empty()) return 1;
  char local[16] = {};
  ClientSecurise_Services().Compteur_FSE_LireRps(local);
  // Cuts the local copy to nine characters at most, so that whatever follows them does not take
  // part in the comparison.
  local[9] = '\0';
  trace(fenetre, "\nCompteur facture distant : ");
  trace(fenetre, valeur);
  trace(fenetre, "\nCompteur facture loc-synch : ");
  trace(fenetre, local);
  if (valeur == local) return 1;
  erreur_configuration(fenetre, "La synchronisation des compteurs de FSE semble erronée"_w1252.c_str());
  return 0;
}

int32_t Cloud_ImporterCompteursFSE(int64_t fenetre) {
  return QelcomClient_Requete(fenetre, kSection, compteurs, nullptr);
}

int32_t Cloud_ExporterFactures(int64_t fenetre) {
  return QelcomClient_Requete(fenetre, kSection, exporter_factures, nullptr);
}

int32_t Cloud_ExporterFacturesEnUnEnvoi(int64_t fenetre) {
  return QelcomClient_Requete(fenetre, kSection, exporter_en_un_envoi, nullptr);
}

int32_t Cloud_ImporterFactures(int64_t fenetre, const char* identifiant) {
  // The identifier becomes a field of the request: a bare name only.
  if (identifiant == nullptr || !nom_nu(identifiant)) return 0;
  // The context lives on this stack frame, so importer_factures has to finish with it before this
  // function returns.
  Importation i{identifiant};
  return QelcomClient_Requete(fenetre, kSection, importer_factures, &i);
}

int32_t Cloud_ExporterLots(int64_t fenetre) {
  return QelcomClient_Requete(fenetre, kSection, exporter_lots, nullptr);
}
