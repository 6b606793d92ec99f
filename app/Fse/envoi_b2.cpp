// Closing a teletransmission: the sending report and the transfer's error keys.
//
// The sent names come from the profile, which the transfer wrote from what the mail server
// accepted: each is taken as a bare name (no '/', '\', "..") before it names a descriptor, and
// the lots of a `Liste` are checked the same way by the state helpers.
#include "envoi_b2.h"

#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cache_historique.h"
#include "commande.h"
#include "commandes_lots.h"
#include "cp1252.h"
#include "chemins.h"
#include "configuration_api.h"
#include "dossiers.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "etats.h"
#include "fichiers_memoire.h"
#include "horloge_systeme.h"
#include "index_lots.h"
#include "journal.h"
#include "services_installables.h"
#include "profils.h"
#include "purge.h"
#include "services_pont.h"
#include "coquille.h"
#include "tables_tab.h"
#include "transfert_messagerie.h"

namespace {

namespace fse = thelvane::fse;

constexpr int32_t kIconeErreur = 0x08;
// Sizes given to the profile reads include the terminating zero, hence one character fewer in the
// value.
constexpr std::size_t kPlaceCleErreur = 128;  // an error key's value: 127 characters
constexpr std::size_t kPlaceCode = 16;        // a code: 15 characters
constexpr uint32_t kPlaceEnvois = 32 * 1024;

const char* profil() { return Chemin_ProfilPrincipal(); }
bool existe(const std::string& chemin) { return FichierExiste(chemin.c_str()) == 1; }
bool dossier_existe(const std::string& chemin) { return RepertoireExiste(chemin.c_str()) == 1; }

// Reads one key of the main profile as a string of at most taille - 1 characters; an absent key
// gives an empty string, so callers cannot tell it from an empty value.
std::string lire(const char* section, const char* cle, uint32_t taille = 1024) {
  std::vector<char> v(taille, '\0');
  GetPrivateProfileString(section, cle, "", v.data(), static_cast<int32_t>(taille), profil());
  return v.data();
}

// Only spaces and tabs at both ends are removed; a string made of blanks alone becomes empty.
std::string rogner(std::string s) {
  const auto blanc = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blanc(s.back())) s.pop_back();
  std::size_t d = 0;
  while (d < s.size() && blanc(s[d])) ++d;
  return s.substr(d);
}

bool oui_section(const char* section, const char* cle) {
  return Ini_LireOuiNon(section, cle, 0, profil()) == 1;
}

bool oui(const char* cle) {
  return Ini_LireOuiNon(Ini_SectionParametres(), cle, 0, profil()) == 1;
}

// The descriptor of a sent name, and the section of the file in it.
struct Descripteur {
  // An empty chemin means that the name gives no usable descriptor; a filled one does not promise
  // that the file exists.
  std::string chemin, section;
};

// Two name shapes are accepted. "File123.b2" has its dot at index 7, giving section "123" and
// descriptor "File123.hib". In "ORDO12345.xml", 13 characters long, the section starts at 13 - 9 =
// 4 and is "12345". Other names shorter than nine characters give an empty result.
Descripteur descripteur(const std::string& emission, const std::string& nom) {
  Descripteur d;
  if (nom.size() >= 8 && nom[7] == '.') {
    d.section = nom.substr(4, 3);
  } else if (nom.size() >= 9) {
    // Claim reports: the five characters that end four before the end of the name.
    d.section = nom.substr(nom.size() - 9, 5);
  } else {
    return {};
  }
  const std::size_t point = nom.rfind('.');
  const std::string base = point == std::string::npos ? nom : nom.substr(0, point);
  char chemin[kTailleCheminDescripteur] = {};
  const std::string brut = fse::chemin_dans(emission, base + ".hib");
  // The path needs room for its terminating zero. The buffer starts zeroed, so copying only the
  // characters leaves it terminated for the call that may rewrite it in place.
  if (brut.size() >= sizeof chemin) return {};
  std::memcpy(chemin, brut.c_str(), brut.size());
  NommerDescripteurGlobal(chemin, sizeof chemin, ".hib");
  d.chemin = chemin;
  // Only the longer claim report names fall back to ".hir", and only when the ".hib" is absent.
  // The fallback is not tested here; the caller checks that it exists.
  if (!(nom.size() >= 8 && nom[7] == '.') && !existe(d.chemin))
    d.chemin = fse::chemin_dans(emission, base + ".hir");
  return d;
}

// "envoyée le JJ/MM/AA" behind the three marker bytes of an invoice's sending text.
std::string texte_envoi(const std::string& date) {
  std::string t = "\xFF\x81\x60" "envoy\xE9" "e le ";
  t += date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(2, 2);
  return t;
}

// Carries one sent file's date to its lots and their invoices. The lot cache is opened once around
// the loop, since each lot that has an index replaces its line there.
void marquer_lots(const std::vector<std::string>& lots,
                  const std::string& date, const std::string& sujet) {
  const std::string dossier_lots = fse::repertoire_lots();
  Cache_Ouvrir(1, dossier_lots.c_str());
  const std::string info = texte_envoi(date);
  for (const std::string& lot : lots) {
    const std::string nom = fse::nom_lot(lot, ".hil");
    // A lot whose name cannot form a file name is skipped entirely: no invoice marking and no
    // export line.
    if (nom.empty()) continue;
    const std::string index = fse::chemin_dans(dossier_lots, nom);
    // A missing lot index skips only the index and cache writes; the lot's invoices are still
    // marked and the exports still made.
    if (existe(index)) {
      fse::index_ecrire(lot, "Envoi", date.c_str(), index);
      Cache_RemplacerLigne(1, index.c_str(), lot.c_str());
    }
    const bool dre = fse::lot_de_dre(lot);
    ItemUpdate_FSE(lot.c_str(), dre ? "EnvoiDRE" : "EnvoiFSE", date.c_str());
    InfoUpdate_FSE(lot.c_str(), info.c_str());
    // The same letter goes into both exports and tells a DRE lot, 'T', from an FSE lot, 'S'.
    const char lettre = dre ? 'T' : 'S';
    if (Export_Actif("Export_Lots")) {
      Export_AjouterLigne("Lots.par", lot.c_str(), lettre, sujet.c_str());
    }
    if (Export_Actif("Export_FSE")) {
      KOB_Touche_Factures_du_lot_str(lot.c_str(), "FSE.par", lettre, sujet.c_str());
    }
  }
  Cache_Fermer(1, dossier_lots.c_str());
}

// The attachment batches' marking of a sent SCOR file; until they install it, a visible
// failure, never a silent success.
int32_t marquage_pj_repli(int64_t, const char*, const char*, const char*) {
  Service_NonDisponible("EnvoiB2.PJ_MarquerEnvoi");
  Journal_Ecrire(0, "Service non disponible", "PJ_MarquerEnvoi", "");
  return 1;
}
// The service sits in a function-local static, so it is built at first use and can be installed or
// called whatever the order in which the program's globals are initialised.
auto& marquage_pj() {
  static thelvane::runtime::ServiceInstallable<EnvoiB2_MarquageEnvoiPJ> s{
      "EnvoiB2", "PJ_MarquerEnvoi", marquage_pj_repli};
  return s;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool marquage_inscrit = (marquage_pj(), true);

int32_t pj_marquer_envoi(const char* pj, const char* date, const char* sujet) {
  return marquage_pj().en_place()(0, pj, date, sujet);
}

int32_t traiter_envois(int64_t) { return Teletrans_CompteRenduEnvoi(); }

namespace coq = thelvane::coquille;
constexpr const char* kModule = "Fse/envoi";
constexpr std::size_t kMaxFichiers = 1024;

// The start of commands 90 to 92: the launch, with the main profile.
int32_t demarrer_transmission(int64_t fenetre, char mode) {
  return Teletrans_Lancer(fenetre, mode, profil());
}

void avertir(int64_t fenetre, const char* texte) {
  Pont_BoiteMessage(fenetre, texte, "Avertissement", coq::kBoiteAvertissement);
}

// The model must contain exactly one %s, which receives the value; a text longer than the buffer
// is cut, not overrun.
void rapporter(int64_t fenetre, const char* modele, const std::string& valeur) {
  char texte[1024];
  std::snprintf(texte, sizeof texte, modele, valeur.c_str());
  Pont_BoiteMessage(fenetre, texte, "Erreur interne", coq::kBoiteErreur);
}

// The flag separates an empty file from an unreadable one: it stays false when the file cannot be
// opened and becomes true only if reading ended without an error.
std::string lire_fichier_entier(const std::string& chemin, bool* ok) {
  std::string s;
  *ok = false;
  FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return s;
  char b[65536];
  std::size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  *ok = std::ferror(f) == 0;
  std::fclose(f);
  return s;
}

// A stray or duplicate ".b2" leaves its state at once, with its journal line and incident.
void signaler_parasite(int64_t fenetre, const std::string& section, int ligne) {
  const char* texte = "fichier .b2 parasite causant erreur de t\xE9l\xE9transmission";
  Journal_Ecrire(fenetre, (std::string(">>> ") + texte).c_str(), section.c_str(), "");
  Incident_Rapporter(fenetre, texte, section.c_str(), kModule, ligne);
}

// Builds the '+' separated form of the [Transmission] lists. An empty first element would get no
// separator after it, so the callers give each file a non-empty entry.
std::string joindre(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) {
    if (!s.empty()) s += '+';
    s += e;
  }
  return s;
}

std::string majuscules(std::string s) {
  // The cast to unsigned char is required: toupper is undefined for the negative values that
  // accented characters have where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A null value removes the key, as with the Windows profile function; the launch uses this to drop
// settings left by an earlier transfer.
void ecrire(const char* section, const char* cle, const char* valeur, const char* fichier) {
  WritePrivateProfileString(section, cle, valeur, fichier);
}

// [Transmission] `Idfacturation` and `Identifiant` from [PS].
void ecrire_identifiants(const char* profil_principal) {
  const std::string id = lire("PS", "Identifiant", 64);
  // The billing number is the identifier with a leading "0". Without an identifier it stays empty
  // and the key is removed, so an old number does not remain.
  const std::string facturation = id.empty() ? std::string() : "0" + id;
  ecrire("Transmission", "Idfacturation", facturation.empty() ? nullptr : facturation.c_str(),
         profil_principal);
  std::string adeli = lire("PS", "ADELI", 64);
  // The sender's identifier is the ADELI number when there is one, else the billing number, with
  // any '/' turned into '.'.
  if (adeli.empty()) adeli = facturation;
  for (char& c : adeli)
    if (c == '/') c = '.';
  ecrire("Transmission", "Identifiant", adeli.c_str(), profil_principal);
}

}  // namespace

// Gives twelve digits, YYYYMMDDHHMM. A day forced in the settings has no time and gets "0000":
// "14/12/26" becomes "202612140000". A value not shaped like DD/MM/YY is ignored and the local
// clock is used.
std::string Teletrans_DateEnvoi() {
  const std::string force = rogner(lire(Ini_SectionParametres(), "Date_du_jour", 16));
  if (force.size() == 8 && force[2] == '/' && force[5] == '/') {
    return "20" + force.substr(6, 2) + force.substr(3, 2) + force.substr(0, 2) + "0000";
  }
  const timeval t = thelvane::plateforme::maintenant();
  const std::time_t s = t.tv_sec;
  std::tm tm{};
  localtime_r(&s, &tm);
  char date[64];
  std::snprintf(date, sizeof date, "%04d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
  return date;
}

// Reads the sent names left in the profile, dates each descriptor, then marks its lots or its
// attachment. Returns 0 also when nothing was sent, 1 on an exception. Names without an existing
// descriptor are passed over without stopping the others.
int32_t Teletrans_CompteRenduEnvoi() {
  try {
    const std::string envois = lire("Transmission", "Envois", kPlaceEnvois);
    if (envois.empty()) return 0;
    Journal_Ecrire(0, "Fichiers envoy\xE9s", envois.c_str(), "");
    const std::string emission = lire(Ini_SectionRepertoires(), "Emission");
    if (!emission.empty() && dossier_existe(emission)) {
      for (const std::string& nom : fse::elements_de_liste(envois)) {
        if (!fse::element_de_nom_sur(nom)) continue;
        const Descripteur d = descripteur(emission, nom);
        if (d.chemin.empty() || !existe(d.chemin)) continue;
        const std::string liste = fse::lire_cle_index(d.section, "Liste", d.chemin, kTailleListeB2);
        const std::string sujet = fse::lire_cle_index(d.section, "SMTP_Subject", d.chemin, 64);
        const std::string date = Teletrans_DateEnvoi();
        // The descriptor is dated only when the lots directory exists. The emission directory's
        // history cache is dropped in the same step, since it was built before this date.
        if (dossier_existe(fse::repertoire_lots())) {
          fse::index_ecrire(d.section, "Envoi", date.c_str(), d.chemin);
          CacheHistorique_Supprimer(emission.c_str());
        }
        const std::vector<std::string> lots = fse::elements_de_liste(liste);
        // A descriptor with a list of lots is an invoice file; one without may name an attachment
        // batch under PJ, which goes to the installable marking.
        if (!lots.empty()) {
          marquer_lots(lots, date, sujet);
        } else {
          const std::string pj = fse::lire_cle_index(d.section, "PJ", d.chemin, 128);
          if (!pj.empty()) pj_marquer_envoi(pj.c_str(), date.c_str(), sujet.c_str());
        }
      }
    }
    // The list is removed only after the whole loop. An exception leaves by the handlers below
    // before this point, so the names remain for the next call.
    WritePrivateProfileString("Transmission", "Envois", nullptr, profil());
    Ini_ViderSiModifie(profil());
    return 0;
  } catch (const std::bad_alloc&) {
    KOB_Err_Message(0, "Erreur d'allocation", "T\xE9l\xE9transmission acquise", kIconeErreur);
    return 1;
  } catch (const std::exception&) {
    return 1;
  }
}

// Looks at the transfer's error keys in the order of the table, which follows the exchange from
// connection to disconnection. Each error found goes to the journal, but only the first is
// recorded as the transmission error and shown. Returns 1 when there was one, else 0.
int32_t Teletrans_DecoderErreurs() {
  struct Cle {
    const char* cle;
    const char* libelle;
    const char* journal;
  };
  static const Cle kCles[] = {
      {"Connect_message", "Erreur Connexion RSS", "Erreur t\xE9l\xE9transmission (connexion)"},
      {"Connect_serveur_message", "Erreur Connexion Serveur",
       "Erreur t\xE9l\xE9transmission (login)"},
      {"Message_message", "Erreur Message", "Erreur t\xE9l\xE9transmission (demande)"},
      {"Send_message", "Erreur Emission", "Erreur t\xE9l\xE9transmission (\xE9mission)"},
      {"Recep_message", "Erreur R\xE9" "ception", "Erreur t\xE9l\xE9transmission (r\xE9" "ception)"},
      {"Deconnect_message", "Erreur D\xE9" "connexion",
       "Erreur t\xE9l\xE9transmission (d\xE9" "connexion)"},
  };
  try {
    std::string garde;  // the first error's message
    for (const Cle& c : kCles) {
      const std::string valeur = lire("Error", c.cle, kPlaceCleErreur);
      // A value counts only in the form "label=code" with the label expected for its key: "Erreur
      // Emission = 8" under Send_message gives code "8". Anything else is skipped as no error.
      const std::size_t egal = valeur.find('=');
      if (egal == std::string::npos) continue;
      if (rogner(valeur.substr(0, egal)) != c.libelle) continue;
      std::string code = rogner(valeur.substr(egal + 1));
      if (code.size() >= kPlaceCode) code.resize(kPlaceCode - 1);
      // An empty mailbox is no error, and does not undo one found before.
      if (std::strcmp(c.cle, "Recep_message") == 0 && code == "0") continue;
      char message[128] = {};
      // The code is converted back to text and compared, so only a plain decimal number keeps the
      // text found. "08" converts to 8, written "8", and gets the general message, as does a code
      // that has no text.
      if (LireTexteErreur(static_cast<uint16_t>(std::atoi(code.c_str())), "ErrSMTP", message,
                          sizeof message) != 1 ||
          std::to_string(std::atoi(code.c_str())) != code)
        std::snprintf(message, sizeof message, "%s", "Erreur non r\xE9pertori\xE9" "e");
      Journal_EcrireErreur(0, c.journal, code.c_str(), message);
      // For this code the server's own reply is added to the journal as a detail line, when the
      // transfer kept one.
      if (std::strcmp(c.cle, "Send_message") == 0 && code == "8") {
        const std::string reponse = lire("Error", "Reponse_SMTP", 128);
        if (!reponse.empty())
          Journal_EcrireErreur(0, "Erreur t\xE9l\xE9transmission (d\xE9tail)", "=",
                               reponse.c_str());
      }
      // Only the first error passes here; later ones are often consequences of it and must not
      // replace it in the record or the final message.
      if (garde.empty()) {
        EcrireErreurTransmission(code.c_str());
        garde = message;
      }
    }
    if (garde.empty()) return 0;
    KOB_Err_Message(0, garde.c_str(), "Erreur de t\xE9l\xE9transmission", kIconeErreur);
    return 1;
  } catch (const std::exception&) {
    return 1;
  }
}

// Fills the caller's buffer with the transmission message from the interface's error file, or with
// an empty string when there is none. The box appears only if asked for, outside a host command
// and with Toujours_fermer on. The result is 0 in all cases and says nothing about whether a
// message was found.
int32_t Teletrans_LireMessageErreur(int64_t fenetre, char* tampon, int32_t taille,
                                    int32_t afficher) {
  if (tampon == nullptr || taille <= 0) return 0;
  char erreurs[1024] = {};
  Chemin_FichierInterface("Erreurs.par", erreurs, sizeof erreurs);
  GetPrivateProfileString("Transmission", "Message", "", tampon, taille, erreurs);
  if (afficher && (Mode_KOB & kModeCommandeHote) == 0 && oui("Toujours_fermer"))
    KOB_Err_Message(fenetre, tampon, "Erreur de t\xE9l\xE9transmission", kIconeErreur);
  return 0;
}

// Offers to take a blocking file out of the sending queue. Returns 1 only once the user has agreed
// and the incident is recorded; 0 when the setting is off, the answer is not yes or an argument is
// unusable.
int32_t Teletrans_NeutraliserFichier(int64_t fenetre, const char* numero, const char* descripteur) {
  if (numero == nullptr || descripteur == nullptr) return 0;
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Eliminer_blocages", 1, profil()) != 1) return 0;
  std::string texte = "Erreur r\xE9" "currente";
  texte += " :\n>> Le fichier " + std::string(numero) +
           " est d\xE9tect\xE9 comme erron\xE9 et bloque le processus de t\xE9l\xE9transmission.";
  texte += "\n\nVoulez-vous d\xE9" "finitivement neutraliser ce fichier ?";
  if (Pont_BoiteMessage(fenetre, texte.c_str(), "Erreur en t\xE9l\xE9transmission de fichiers",
                        coq::kBoiteAvertissement | coq::kBoiteOuiNon) != coq::kReponseOui)
    return 0;
  std::string b2 = descripteur;
  if (b2.size() < 3) return 0;
  // Turns the descriptor's path into that of the file and then of its neutralised name:
  // "File123.hib" gives "File123.b2", renamed to "File123.__". The launch lists only "*.b2", so it
  // no longer picks the file up.
  b2.replace(b2.size() - 3, 3, "b2");
  if (existe(b2)) {
    std::string cible = b2;
    cible.replace(cible.size() - 2, 2, "__");
    std::remove(cible.c_str());
    std::rename(b2.c_str(), cible.c_str());
  }
  const char* incident = "fichier causant erreur de t\xE9l\xE9transmission";
  Journal_Ecrire(fenetre, ">>> Fichier causant erreur de t\xE9l\xE9transmission", numero, "");
  Incident_Rapporter(fenetre, incident, numero, kModule, __LINE__);
  return 1;
}

// Examines the waiting files, writes the transfer's settings into the profile, then starts the
// transfer. Mode 'e' sends only, 'r' receives only and '2' does both. Returns 0 when started, 1 on
// a blocking file or an exception, 2 when the mode does not suit the waiting files and 3 when the
// transfer did not start.
int32_t Teletrans_Lancer(int64_t fenetre, char mode, const char* profil_principal) {
  try {
    if (profil_principal == nullptr) profil_principal = profil();
    // An empty type is replaced by "R" before its first letter is taken, so index 0 always holds a
    // letter of the setting or the default.
    const char type = majuscules(lire("COM", "Type", 8).empty() ? "R" : lire("COM", "Type", 8))[0];
    const bool sans_adresses = type == 'X';
    const std::string dossier_b2 = fse::repertoire_b2();
    // Parallel lists: entry n of each describes the same file, so they must be filled together and
    // in the same order. With type 'X' only the file names are kept.
    std::vector<std::string> fichiers, adresses, types, sujets;
    if (dossier_existe(dossier_b2)) {
      for (const std::string& chemin : fse::lister_noms(dossier_b2, "*.b2", kMaxFichiers)) {
        const std::string nom = chemin.substr(chemin.rfind('/') + 1);
        // Seven characters are needed for the section, taken from positions 4 to 6; a shorter name
        // is left alone.
        if (nom.size() < 7) continue;
        const std::string base = nom.substr(0, nom.size() - 3);
        const std::string section = nom.substr(4, 3);
        char desc[kTailleCheminDescripteur] = {};
        const std::string brut = fse::chemin_dans(dossier_b2, base + ".hib");
        if (brut.size() >= sizeof desc) continue;
        std::memcpy(desc, brut.c_str(), brut.size());
        NommerDescripteurGlobal(desc, sizeof desc, ".hib");
        const std::string envoye = fse::chemin_dans(dossier_b2, base + ".b_");
        // Without a descriptor the file cannot be checked or addressed. It is renamed to ".b_",
        // replacing any earlier one, so that it leaves the queue, and the loop goes on with the
        // others.
        if (!existe(desc)) {
          std::remove(envoye.c_str());
          std::rename(chemin.c_str(), envoye.c_str());
          signaler_parasite(fenetre, section, __LINE__);
          continue;
        }
        const std::string sujet = fse::lire_cle_index(section, "SMTP_Subject", desc, 64);
        if (!sans_adresses) {
          // An empty subject is reported but does not stop the file, which later goes out with the
          // default subject.
          if (sujet.empty())
            rapporter(fenetre, "Fichier descripteur B2 %s endommag\xE9 ou incoh\xE9rent", desc);
          // A sending date means that this file has already gone. If the ".b_" copy has the same
          // bytes, the ".b2" is only a leftover and is deleted. If they differ or either cannot be
          // read, the launch stops, because sending again could deliver the content twice.
          if (!fse::lire_cle_index(section, "Envoi", desc, 32).empty()) {
            bool ok1 = false, ok2 = false;
            const std::string a = lire_fichier_entier(chemin, &ok1);
            const std::string b = lire_fichier_entier(envoye, &ok2);
            if (ok1 && ok2 && a == b) {
              std::remove(chemin.c_str());
              signaler_parasite(fenetre, section, __LINE__);
              continue;
            }
            rapporter(fenetre, "Fichier %s d\xE9j\xE0 envoy\xE9", section);
            Teletrans_NeutraliserFichier(fenetre, section.c_str(), desc);
            return 1;
          }
        }
        // The check is on unless switched off, applies to type 'X' as well, and is skipped when
        // the descriptor holds no digest. Both sides are put in capitals because hexadecimal
        // digits may be written in either case.
        const std::string empreinte = fse::lire_cle_index(section, "SHA256Fic", desc, 80);
        if (Ini_LireOuiNon(Ini_SectionParametres(), "Verif_SHA256", 1, profil()) == 1 &&
            !empreinte.empty() && majuscules(SHA256_HexaFichier(chemin.c_str())) != majuscules(empreinte)) {
          rapporter(fenetre, "Fichier %s incoh\xE9rent ou corrompu", section);
          Teletrans_NeutraliserFichier(fenetre, section.c_str(), desc);
          return 1;
        }
        // The descriptor's practitioner number has a room of eight characters, and the
        // practitioner's identifier is compared within the same room: formation writes the
        // whole identifier (billing number and key), which must still match.
        const std::string identifiant = lire("PS", "Identifiant", 9);
        if (!identifiant.empty() &&
            fse::lire_cle_index(section, "NumPS", desc, 9) != identifiant)
          continue;
        fichiers.push_back(nom);
        if (sans_adresses) continue;
        const std::string type_fichier = fse::lire_cle_index(section, "Type", desc, 16);
        std::string adresse = lire("COM", "Adresse", 64);
        // Direct sending of "ORDO" types ignores the common address, so that the descriptor's own,
        // or the one built below, is used.
        if (oui_section("SCOR", "Envoi_direct") && type_fichier.rfind("ORDO", 0) == 0)
          adresse.clear();
        if (adresse.empty()) adresse = fse::lire_cle_index(section, "Adresse", desc, 64);
        if (adresse.empty()) {
          const std::string r = fse::lire_cle_index(section, "R\xE9gime", desc, 3);
          const std::string o = fse::lire_cle_index(section, "Organisme_destinataire", desc, 4);
          // Built when neither the profile nor the descriptor gives an address: with scheme "01"
          // and organisation "751", the part before the sign is "01751" and the host begins with
          // "751.01", followed by the configured or default domain.
          adresse = r + o + "@" + o + "." + r + "." + lire("COM", "Domaine", 64);
          if (lire("COM", "Domaine", 64).empty()) adresse += "rss.fr";
        }
        adresses.push_back(adresse);
        types.push_back(type_fichier.empty() ? "FSE/B2" : type_fichier);
        sujets.push_back(sujet.empty() ? "KW//" : sujet);
      }
    }
    int32_t resultat = 0;
    // Becomes true later as well, when a two-way launch finds no file to send; the transfer is
    // then started in mode 'r'.
    bool reception_seule = mode == 'r';
    if (!fichiers.empty()) {
      if (mode == 'r') {
        // Receiving alone is refused while files wait to be sent; the result 2 keeps the transfer
        // from starting.
        avertir(fenetre, "R\xE9" "ception seule impossible avec des fichiers en attente d'envoi");
        resultat = 2;
      } else {
        ecrire(Ini_SectionRepertoires(), "Emission", dossier_b2.c_str(), profil_principal);
        ecrire("Transmission", "Emission", joindre(fichiers).c_str(), profil_principal);
        Journal_Ecrire(fenetre, "Fichiers \xE0 envoyer", joindre(fichiers).c_str(), "");
        // In sending mode the reception key is removed, since one left by an earlier two-way
        // launch would ask for a reception again.
        if (mode == 'e') ecrire("Transmission", "R\xE9" "ception", nullptr, profil_principal);
        if (!sans_adresses) {
          ecrire_identifiants(profil_principal);
          ecrire("Transmission", "Adresse", joindre(adresses).c_str(), profil_principal);
          ecrire("Transmission", "Type_fichier", joindre(types).c_str(), profil_principal);
          ecrire("Transmission", "SMTP_Subject", joindre(sujets).c_str(), profil_principal);
          ecrire("Transmission", "Type_application", nullptr, profil_principal);
        }
      }
    } else if (mode == 'e') {
      avertir(fenetre, "Pas de fichier \xE0 \xE9mettre");
      resultat = 2;
    } else {
      reception_seule = true;
    }
    if (resultat == 0 && (mode == '2' || reception_seule)) {
      // The reception directory is the returns directory as the working folders resolve it
      // (the application folder's "ARL" when the key is not set), never an empty value.
      char arl[1024] = {};
      Chemin_RepertoireTravail("ARL", arl, sizeof arl);
      ecrire(Ini_SectionRepertoires(), "R\xE9" "ception", arl, profil_principal);
      ecrire("Transmission", "R\xE9" "ception", "File*", profil_principal);
      // The emission list is removed for the opposite reason: names kept from an earlier launch
      // must not accompany a reception.
      if (reception_seule) ecrire("Transmission", "Emission", nullptr, profil_principal);
      if (!sans_adresses) ecrire_identifiants(profil_principal);
    }
    // The settings are flushed before the transfer starts, which takes its file lists and
    // addresses from the profile.
    Ini_ViderSiModifie(profil_principal);
    Journal_Ecrire(fenetre, "Lancement de", "Varuri", "");
    if (resultat == 2) return 2;
    // The transfer runs here, its follow-up command included; it does not start while posted
    // commands wait.
    if (Messagerie_Initialiser(fenetre, reception_seule ? 'r' : mode) == 0) {
      Pont_BoiteMessage(fenetre, "Erreur de liaison avec la fonction de t\xE9l\xE9transmission",
                        "Erreur interne", coq::kBoiteErreur);
      return 3;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "T\xE9l\xE9transmission", kIconeErreur);
    return 1;
  } catch (const std::exception&) {
    return 1;
  }
}

// Acts on the same service that pj_marquer_envoi consults at each call, so a marking installed
// here applies from the next sent attachment on.
EnvoiB2_MarquageEnvoiPJ EnvoiB2_DefinirMarquageEnvoiPJ(EnvoiB2_MarquageEnvoiPJ marquage) {
  return marquage_pj().installer(marquage);
}

void EnvoiB2_Installer() {
  // Installing replaces the whole family: the services in place are taken first and kept.
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  // Only these two members change; the rest of the family goes back as it was taken. Between the
  // two calls the installed family is an empty one, so no lot command may run in that interval.
  s.Transmission_Demarrer = demarrer_transmission;
  s.Transmission_TraiterEnvois = traiter_envois;
  CommandesLots_DefinirServices(s);
}
