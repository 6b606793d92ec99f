// Closing a teletransmission: the sending report and the transfer's error keys.
//
// The sent names come from the profile, which the transfer wrote from what the mail server
// accepted: each is taken as a bare name (no '/', '\', "..") before it names a descriptor, and
// the lots of a `Liste` are checked the same way by the state helpers.
#include "envoi_b2.h"

#include <sys/time.h>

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
#include "erreurs_kob.h"
#include "etats.h"
#include "fichiers_memoire.h"
#include "horloge_systeme.h"
#include "index_lots.h"
#include "journal.h"
#include "profils.h"
#include "tables_tab.h"

namespace {

namespace fse = thelvane::fse;

constexpr int32_t kIconeErreur = 0x08;
constexpr std::size_t kPlaceCleErreur = 128;  // an error key's value: 127 characters
constexpr std::size_t kPlaceCode = 16;        // a code: 15 characters
constexpr uint32_t kPlaceEnvois = 32 * 1024;

const char* profil() { return Chemin_ProfilPrincipal(); }
bool existe(const std::string& chemin) { return FichierExiste(chemin.c_str()) == 1; }
bool dossier_existe(const std::string& chemin) { return RepertoireExiste(chemin.c_str()) == 1; }

std::string lire(const char* section, const char* cle, uint32_t taille = 1024) {
  std::vector<char> v(taille, '\0');
  GetPrivateProfileString(section, cle, "", v.data(), static_cast<int32_t>(taille), profil());
  return v.data();
}

std::string rogner(std::string s) {
  const auto blanc = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blanc(s.back())) s.pop_back();
  std::size_t d = 0;
  while (d < s.size() && blanc(s[d])) ++d;
  return s.substr(d);
}

bool oui(const char* cle) {
  return Ini_LireOuiNon(Ini_SectionParametres(), cle, 0, profil()) == 1;
}

// The descriptor of a sent name, and the section of the file in it.
struct Descripteur {
  std::string chemin, section;
};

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
  if (brut.size() >= sizeof chemin) return {};
  std::memcpy(chemin, brut.c_str(), brut.size());
  NommerDescripteurGlobal(chemin, sizeof chemin, ".hib");
  d.chemin = chemin;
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

void marquer_lots(const std::vector<std::string>& lots,
                  const std::string& date, const std::string& sujet) {
  const std::string dossier_lots = fse::repertoire_lots();
  Cache_Ouvrir(1, dossier_lots.c_str());
  const std::string info = texte_envoi(date);
  for (const std::string& lot : lots) {
    const std::string nom = fse::nom_lot(lot, ".hil");
    if (nom.empty()) continue;
    const std::string index = fse::chemin_dans(dossier_lots, nom);
    if (existe(index)) {
      fse::index_ecrire(lot, "Envoi", date.c_str(), index);
      Cache_RemplacerLigne(1, index.c_str(), lot.c_str());
    }
    const bool dre = fse::lot_de_dre(lot);
    ItemUpdate_FSE(lot.c_str(), dre ? "EnvoiDRE" : "EnvoiFSE", date.c_str());
    InfoUpdate_FSE(lot.c_str(), info.c_str());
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

// Places of subsystems not built yet: a visible failure, never a silent success.
int32_t pj_marquer_envoi(const char* pj, const char* date, const char* sujet) {
  (void)pj;
  (void)date;
  (void)sujet;
  Journal_Ecrire(0, "Service non disponible", "PJ_MarquerEnvoi", "");
  return 1;
}

int32_t traiter_envois(int64_t) { return Teletrans_CompteRenduEnvoi(); }

}  // namespace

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
        if (dossier_existe(fse::repertoire_lots())) {
          fse::index_ecrire(d.section, "Envoi", date.c_str(), d.chemin);
          CacheHistorique_Supprimer(emission.c_str());
        }
        const std::vector<std::string> lots = fse::elements_de_liste(liste);
        if (!lots.empty()) {
          marquer_lots(lots, date, sujet);
        } else {
          const std::string pj = fse::lire_cle_index(d.section, "PJ", d.chemin, 128);
          if (!pj.empty()) pj_marquer_envoi(pj.c_str(), date.c_str(), sujet.c_str());
        }
      }
    }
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
      const std::size_t egal = valeur.find('=');
      if (egal == std::string::npos) continue;
      if (rogner(valeur.substr(0, egal)) != c.libelle) continue;
      std::string code = rogner(valeur.substr(egal + 1));
      if (code.size() >= kPlaceCode) code.resize(kPlaceCode - 1);
      // An empty mailbox is no error, and does not undo one found before.
      if (std::strcmp(c.cle, "Recep_message") == 0 && code == "0") continue;
      char message[128] = {};
      if (LireTexteErreur(static_cast<uint16_t>(std::atoi(code.c_str())), "ErrSMTP", message,
                          sizeof message) != 1 ||
          std::to_string(std::atoi(code.c_str())) != code)
        std::snprintf(message, sizeof message, "%s", "Erreur non r\xE9pertori\xE9" "e");
      Journal_EcrireErreur(0, c.journal, code.c_str(), message);
      if (std::strcmp(c.cle, "Send_message") == 0 && code == "8") {
        const std::string reponse = lire("Error", "Reponse_SMTP", 128);
        if (!reponse.empty())
          Journal_EcrireErreur(0, "Erreur t\xE9l\xE9transmission (d\xE9tail)", "=",
                               reponse.c_str());
      }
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

void EnvoiB2_Installer() {
  // Installing replaces the whole family: the services in place are taken first and kept.
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.Transmission_TraiterEnvois = traiter_envois;
  CommandesLots_DefinirServices(s);
}
