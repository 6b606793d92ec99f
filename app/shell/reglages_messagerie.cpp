/*
 * Edits the mailbox used for teletransmission: address, servers, logins and passwords go to the
 * practitioner's section of Internet.par, ports and the SSL choice to the .ini of the transmission
 * program. DlgBALTeletransmission first computes both paths into a shared static, because the
 * password split and the validation callback read them there. It then splits old passwords, fills
 * the dialog and runs it. While it is open, changement keeps the ports in step with the SSL box;
 * on confirmation, validation writes both files.
 */
#include "reglages_messagerie.h"

#include <cstring>
#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "crypto.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "profils.h"
#include "reglages_brouilles.h"

using namespace thelvane::cp1252;

namespace {

namespace crypto = thelvane::runtime::crypto;

constexpr int32_t kIdTextes = 500;
constexpr int32_t kIdPorts = 700;
constexpr int32_t kIdCase = 600;
constexpr std::size_t kLongueurSection = 31;
constexpr std::size_t kLongueurValeur = 63;
// One less than two parts of 16, so a full-length password is stored as 16 characters plus 15.
constexpr std::size_t kLongueurMotDePasse = 31;
constexpr std::size_t kPartieMotDePasse = 16;  // characters of one password key
constexpr int32_t kPortMax = 999;

// Text fields, in the dialog's order.
enum Texte : int32_t {
  Section,
  ServeurPop,
  LoginPop,
  PassePop,
  Adresse,
  ServeurSmtp,
  LoginEsmtp,
  PasseEsmtp,
  // Gives the number of fields to Dlg_Saisies, so it must stay last.
  NombreTextes
};
// Indexes the port fields and, added to kIdPorts, gives their identifiers 700 and 701.
enum Port : int32_t { PortPop, PortSmtp };

struct Ports {
  int32_t pop, smtp;
};
constexpr Ports kPortsClairs{110, 25};
// The usual ports for POP3 and SMTP over TLS, against 110 and 25 in clear. They stay below
// kPortMax, so controle_port accepts them.
constexpr Ports kPortsTls{995, 465};

// The files of a showing, kept for the validation callback.
struct Fichiers {
  std::string internet;
  std::string teletransmission;
};

// Holds one pair of paths, refilled at each opening; code that runs before DlgBALTeletransmission
// has set them would work on empty file names.
Fichiers& fichiers() {
  static Fichiers f;
  return f;
}

std::string profil_teletransmission() {
  const std::string defaut = std::string(Chemin_DossierApplication()) + "ThelvaneOSX.exe";
  std::string p = Ini_LireCle(Ini_SectionParametres(), "Application_télétransmission"_w1252.c_str(),
                              defaut.c_str(), Chemin_ProfilPrincipal());
  const std::size_t point = p.rfind('.');
  // Removes a final extension of up to three characters: "ThelvaneOSX.exe" becomes
  // "ThelvaneOSX.ini". A dot further from the end, as in a folder name, is left alone and ".ini"
  // is simply appended.
  if (point != std::string::npos && p.size() - point <= 4) p.resize(point);
  return p + ".ini";
}

std::string section_praticien() {
  const char* profil = Chemin_ProfilPrincipal();
  std::string s = Ini_LireCle("PS", "ADELI", "", profil);
  // Without an ADELI number the section is "0" followed by the identifier, so the name is not
  // empty even when both keys are missing.
  if (s.empty()) s = "0" + Ini_LireCle("PS", "Identifiant", "", profil);
  for (char& c : s)
    if (c == '/') c = '.';
  return s;
}

// A password kept in plain sight by an older version, over 15 characters, is cut into its two
// keys first; the accessors then move each plain part to its scrambled key.
void separer_mot_de_passe_ancien(const std::string& section, const char* cle) {
  const std::string& f = fichiers().internet;
  char clair[1024];
  GetPrivateProfileString(section.c_str(), cle, "", clair, sizeof clair, f.c_str());
  const std::size_t n = std::strlen(clair);
  // With 20 characters, the last 4 go to the "_2" key and the first 16 back to the main one. With
  // exactly 16 there is no second part, and the main key is rewritten unchanged.
  if (n > kPartieMotDePasse - 1) {
    const std::string suite = std::string(cle) + "_2";
    if (n > kPartieMotDePasse)
      WritePrivateProfileString(section.c_str(), suite.c_str(), clair + kPartieMotDePasse,
                                f.c_str());
    // Must follow the write of the second part: both share this buffer, and the terminator lands
    // on the first character of that part.
    clair[kPartieMotDePasse] = '\0';
    WritePrivateProfileString(section.c_str(), cle, clair, f.c_str());
  }
  // The whole buffer is wiped, not just the text it now holds, since the second part is still
  // present after the terminator.
  crypto::effacer(clair, sizeof clair);
  // Reading moves what is still plain to the scrambled keys; the value itself is not kept.
  char lu[kPartieMotDePasse + 1];
  for (const std::string& k : {std::string(cle), std::string(cle) + "_2"})
    LireMotDePasseParametre(section.c_str(), k.c_str(), "", lu, sizeof lu, f.c_str());
  crypto::effacer(lu, sizeof lu);
}

// Writes a typed password: its first 16 characters, the rest under "<key>_2" (deleted when
// nothing is left for it).
void ecrire_mot_de_passe(const std::string& section, const char* cle, const char* valeur) {
  const std::string& f = fichiers().internet;
  // The extra zeroed byte keeps the part terminated, as strncpy adds no terminator when it copies
  // 16 characters.
  char partie[kPartieMotDePasse + 1] = {};
  std::strncpy(partie, valeur, kPartieMotDePasse);
  EcrireMotDePasseParametre(section.c_str(), cle, partie, f.c_str());
  const std::string suite = std::string(cle) + "_2";
  if (std::strlen(valeur) > kPartieMotDePasse) {
    // strncpy fills the rest of the 16 bytes with zeros, so nothing of the first part trails
    // behind a short second one.
    std::strncpy(partie, valeur + kPartieMotDePasse, kPartieMotDePasse);
    EcrireMotDePasseParametre(section.c_str(), suite.c_str(), partie, f.c_str());
  } else {
    // Without this deletion, a shorter new password would keep the end of the former one.
    EcrireMotDePasseParametre(section.c_str(), suite.c_str(), nullptr, f.c_str());
  }
  crypto::effacer(partie, sizeof partie);
}

// Returns 0 to accept, the conversion's own code on failure, and 1 outside 0 to 999. Zero passes,
// and validation then deletes the key.
int32_t controle_port(char* texte, void*) {
  int64_t v = 0;
  if (const int r = ChaineZVersEntier(texte, &v); r != 0) return r;
  return v < 0 || v > kPortMax ? 1 : 0;
}

// The TLS box sets both ports to their defaults for the new state.
int32_t changement(int32_t controle, int32_t, int32_t, char**, int32_t, int32_t, int32_t b_base,
                   int32_t* cases, int32_t, int32_t, int32_t, int32_t* ports, int32_t, int32_t,
                   int32_t, double*, int32_t, int32_t, int32_t, int64_t*, int32_t, char* sortie,
                   int32_t taille) {
  // Other controls are ignored, so a port typed by hand stays until the box is next changed.
  if (controle != b_base) return 0;
  const Ports p = cases[0] != 0 ? kPortsTls : kPortsClairs;
  ports[PortPop] = p.pop;
  ports[PortSmtp] = p.smtp;
  Dlg_SignalerModification(1);
  // Names the two port fields by their identifiers, so it must follow kIdPorts. The text takes 8
  // bytes with its terminator, which the size test covers.
  if (sortie != nullptr && taille > 8) std::strcpy(sortie, "700+701");
  return 1;
}

int32_t validation(int64_t, int32_t, char** textes, int32_t, int32_t, int32_t* cases, int32_t,
                   int32_t, int32_t* ports, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                   int32_t) {
  const Fichiers& f = fichiers();
  // With an empty section the mailbox values and passwords are skipped, but the ports and the SSL
  // choice are still written.
  const std::string section = std::string(textes[Section]).substr(0, kLongueurSection);
  struct Cle {
    Texte texte;
    const char* nom;
  };
  static constexpr Cle kCles[] = {{ServeurPop, "POP_server"}, {LoginPop, "POP_Login"},
                                  {Adresse, "Mail_Addr"},      {ServeurSmtp, "SMTP_server"},
                                  {LoginEsmtp, "ESMTP_Login"}};
  for (const Cle& c : kCles) {
    const std::string v = std::string(textes[c.texte]).substr(0, kLongueurValeur);
    // An emptied field leaves the stored value in place; it does not delete the key.
    if (!section.empty() && !v.empty())
      WritePrivateProfileString(section.c_str(), c.nom, v.c_str(), f.internet.c_str());
  }
  for (const Cle& c : {Cle{PassePop, "POP_Password"}, Cle{PasseEsmtp, "ESMTP_Password"}}) {
    char* passe = textes[c.texte];
    if (std::strlen(passe) > kLongueurMotDePasse) passe[kLongueurMotDePasse] = '\0';
    // The password fields open blank, so a blank one on confirmation means that the stored
    // password is kept.
    if (!section.empty() && passe[0] != '\0') ecrire_mot_de_passe(section, c.nom, passe);
    crypto::effacer(passe, std::strlen(passe));
  }
  const char* p = Ini_SectionParametres();
  for (const auto& [port, cle] : {std::pair{PortPop, "POP_port"}, std::pair{PortSmtp, "SMTP_port"}})
    WritePrivateProfileString(p, cle, ports[port] > 0 ? std::to_string(ports[port]).c_str() : nullptr,
                              f.teletransmission.c_str());
  WritePrivateProfileString(p, "SSL", cases[0] != 0 ? "O" : nullptr, f.teletransmission.c_str());
  return 1;
}

void libelle(int32_t i, const char* texte, int32_t y, int32_t largeur = 94) {
  Dlg_Texte(i, texte);
  // Two units lower than the field, which centres a label 8 high against an input 12 high.
  Dlg_TextePosition(i, 10, y + 2, largeur, 8);
}

void texte(Texte i, const std::string& valeur, int32_t y, int32_t largeur, int32_t tabulation) {
  if (!valeur.empty()) Dlg_Saisie(i, valeur.c_str());
  Dlg_SaisieLongueurMax(i, static_cast<int32_t>(i == Section ? kLongueurSection
                                                : (i == PassePop || i == PasseEsmtp)
                                                    ? kLongueurMotDePasse
                                                    : kLongueurValeur));
  // The mailbox address is the one mandatory field; the others may stay empty.
  Dlg_SaisieObligatoire(i, i == Adresse ? 1 : 0);
  Dlg_SaisiePosition(i, 128, y, largeur, 12, tabulation);
}

void port(Port i, int32_t enregistre, int32_t defaut, int32_t y, int32_t tabulation) {
  // Optional before its value: making a field optional marks it unfilled, and the port would
  // neither be shown nor checked.
  Dlg_EntierObligatoire(i, 0);
  // Without a stored port the default is supplied but flagged as not filled in; a stored one is
  // flagged as filled.
  Dlg_Entier(i, enregistre > 0 ? enregistre : defaut, enregistre > 0 ? 1 : 0);
  Dlg_EntierControle(i, controle_port);
  Dlg_EntierPosition(i, 128, y, 20, 12, tabulation);
}

}  // namespace

int32_t DlgBALTeletransmission(int64_t fenetre) {
  Fichiers& f = fichiers();
  f.internet = std::string(Chemin_DossierApplication()) + "Internet.par";
  f.teletransmission = profil_teletransmission();
  const std::string section = section_praticien();
  // Has to come after the paths are set, since the function takes its file from the shared static.
  separer_mot_de_passe_ancien(section, "POP_Password");
  separer_mot_de_passe_ancien(section, "ESMTP_Password");

  auto lire = [&](const char* cle, const char* defaut) {
    return Ini_LireCle(section.c_str(), cle, defaut, f.internet.c_str(), 64);
  };
  const char* neant = "Néant"_w1252.c_str();
  const char* p = Ini_SectionParametres();
  const bool tls = Ini_LireOuiNon(p, "SSL", 0, f.teletransmission.c_str()) != 0;
  // The defaults follow the recorded SSL choice: with "O" stored and no port keys, the dialog is
  // given 995 and 465.
  const Ports defauts = tls ? kPortsTls : kPortsClairs;
  const auto port_enregistre = [&](const char* cle) {
    return static_cast<int32_t>(GetPrivateProfileInt(p, cle, 0, f.teletransmission.c_str()));
  };

  Dlg_Taille(276, 250);
  Dlg_Textes(10);
  Dlg_Saisies(NombreTextes, kIdTextes);
  Dlg_Entiers(2, kIdPorts);
  Dlg_Cases(1, kIdCase);
  libelle(0, "N° PS (10 caractères)"_w1252.c_str(), 6);
  texte(Section, section, 6, 40, 1);
  libelle(1, "Serveur POP3", 26);
  texte(ServeurPop, lire("POP_server", ""), 26, 136, 2);
  libelle(2, "Port POP3", 46);
  port(PortPop, port_enregistre("POP_port"), defauts.pop, 46, 3);
  libelle(3, "Identifiant associé"_w1252.c_str(), 66);
  texte(LoginPop, lire("POP_Login", ""), 66, 136, 4);
  libelle(4, "Mot de passe associé"_w1252.c_str(), 86);
  // The stored password is not loaded into the dialog; typing a new one is the way to change it.
  texte(PassePop, "", 86, 136, 5);
  Dlg_SaisieMasque(PassePop, 1);
  libelle(5, "Adresse BAL associée"_w1252.c_str(), 106);
  texte(Adresse, lire("Mail_Addr", ""), 106, 136, 6);
  libelle(6, "Serveur SMTP", 126);
  texte(ServeurSmtp, lire("SMTP_server", ""), 126, 136, 7);
  libelle(7, "Port SMTP ", 146);
  port(PortSmtp, port_enregistre("SMTP_port"), defauts.smtp, 146, 8);
  libelle(8, "Identifiant ESMTP  (Néant sinon)"_w1252.c_str(), 166, 114);
  texte(LoginEsmtp, lire("ESMTP_Login", neant), 166, 136, 9);
  libelle(9, "Mot de passe ESMTP  (Néant sinon)"_w1252.c_str(), 186, 114);
  texte(PasseEsmtp, "", 186, 136, 10);
  Dlg_SaisieMasque(PasseEsmtp, 1);
  Dlg_Case(0, tls ? 1 : 0);
  Dlg_CasePosition(0, " Chiffrage SSL du canal (optionnel)", 128, 206, 122, 14, 11);
  Dlg_SurChangement(changement);
  Dlg_SurValidation(validation);
  return Dlg_Executer("Paramétrage BAL FSE de télétransmission"_w1252.c_str(), fenetre);
}
