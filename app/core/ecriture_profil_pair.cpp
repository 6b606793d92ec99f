#include "ecriture_profil_pair.h"

#include <sys/stat.h>

#include <vector>

#include "chemins.h"
#include "installation.h"
#include "profils.h"

namespace thelvane::serveur {

namespace {

bool meme_fichier(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

char minuscule(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool egaux_sans_casse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscule(a[i]) != minuscule(b[i])) return false;
  return true;
}

std::string dossier_de(const std::string& chemin) {
  const std::size_t barre = chemin.rfind('/');
  return barre == std::string::npos ? std::string(".") : chemin.substr(0, barre + 1);
}

std::string nom_de(const std::string& chemin) {
  const std::size_t barre = chemin.rfind('/');
  return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

// A name as the comparisons below take it: ASCII letters in lower case, the accented e of the
// application's section and key names (Windows-1252) as a plain "e".
std::string replie(std::string_view texte) {
  std::string r;
  r.reserve(texte.size());
  for (const char c : texte) {
    const unsigned char u = static_cast<unsigned char>(c);
    r.push_back((u == 0xC9 || u == 0xE9 || u == 0xC8 || u == 0xE8 || u == 0xCA || u == 0xEA)
                    ? 'e'
                    : minuscule(c));
  }
  return r;
}

// The frameworks' configuration file, which holds their folders and trace file when it is not
// the main profile itself.
bool configuration_frameworks(const std::string& chemin) {
  return egaux_sans_casse(nom_de(chemin), "korum.ini");
}

// The frameworks' sections, in the main profile when it takes korum.ini's place.
bool section_frameworks(std::string_view section) {
  const std::string s = replie(section);
  for (std::string_view f : {"commun", "kob", "mgc", "vod", "zuv", "testkob"})
    if (s == f) return true;
  return false;
}

bool est_lettre_ou_chiffre(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A folded key name and its words (see the header): cut at every character that is not a
// letter, and where letters and digits meet.
struct NomCle {
  std::string texte;
  std::vector<std::string> mots;

  explicit NomCle(std::string_view cle) : texte(replie(cle)) {
    std::string mot;
    auto couper = [&] {
      if (!mot.empty()) mots.push_back(std::move(mot));
      mot.clear();
    };
    bool chiffre_avant = false;
    for (const char c : texte) {
      const bool chiffre = c >= '0' && c <= '9';
      if (!est_lettre_ou_chiffre(c) || (chiffre != chiffre_avant && !mot.empty())) couper();
      if (est_lettre_ou_chiffre(c)) mot.push_back(c);
      chiffre_avant = chiffre;
    }
    couper();
  }
  bool contient(std::string_view morceau) const {
    return texte.find(morceau) != std::string::npos;
  }
  bool a_le_mot(std::string_view m) const {
    for (const std::string& w : mots)
      if (w == m) return true;
    return false;
  }
  bool a_un_mot_commencant(std::string_view debut) const {
    for (const std::string& w : mots)
      if (w.starts_with(debut)) return true;
    return false;
  }
  template <std::size_t N>
  bool contient_un(const std::string_view (&morceaux)[N]) const {
    for (std::string_view m : morceaux)
      if (contient(m)) return true;
    return false;
  }
  template <std::size_t N>
  bool a_un_mot(const std::string_view (&liste)[N]) const {
    for (std::string_view m : liste)
      if (a_le_mot(m)) return true;
    return false;
  }
  // "Enc" or "Enc<digits>" at the end: a value stored encoded or scrambled.
  bool finit_par_enc() const {
    std::string_view r = texte;
    while (!r.empty() && r.back() >= '0' && r.back() <= '9') r.remove_suffix(1);
    return r.ends_with("enc");
  }
};

}  // namespace

bool designe_un_chemin(std::string_view section, std::string_view cle) {
  const std::string s = replie(section);
  const std::string k = replie(cle);
  // Every key of the working folders' section is a folder.
  if (s == "repertoires") return true;
  // Keys that name a file or a program in the other sections, and the key prefixes that name a
  // numbered series of files; written as they are once folded.
  struct Cle {
    std::string_view section, cle;
    bool prefixe;
  };
  static constexpr Cle kCles[] = {
      {"parametres", "log", false},
      {"parametres", "application_teletransmission", false},
      {"parametres", "display_command", false},
      {"korum-orbile", "fichier_b2", false},
      {"korum-orbile", "fichier_rsp", false},
      {"transmission", "emission", false},
      {"commun", "repertoiretravail", false},
      {"commun", "repertoiretable", false},
      {"commun", "repertoireconfigtrace", false},
      {"commun", "fichiertrace", false},
      {"kob", "repertoiretable", false},
      {"zuv", "repertoiretable", false},
      {"vod", "repertoiretable", false},
      {"vod", "repertoiremodification", false},
      {"testkob", "nomfichierorbile", true},
  };
  for (const Cle& c : kCles) {
    if (s == c.section && (c.prefixe ? k.starts_with(c.cle) : k == c.cle)) return true;
  }
  return false;
}

bool est_profil_principal(const std::string& chemin) {
  const std::string principal = Chemin_ProfilPrincipal();
  if (chemin.empty()) return false;
  if (chemin == principal) return true;
  struct stat p {};
  const bool principal_existe = ::stat(principal.c_str(), &p) == 0;
  // The names the engine tries, in its order: the first that exists is the file written.
  std::string essai = chemin;
  const std::size_t debut = chemin.rfind('/') == std::string::npos ? 0 : chemin.rfind('/') + 1;
  struct stat s {};
  if (::stat(essai.c_str(), &s) == 0) return principal_existe && meme_fichier(s, p);
  for (std::size_t i = debut + 1; i < essai.size(); ++i) essai[i] = minuscule(essai[i]);
  if (::stat(essai.c_str(), &s) == 0) return principal_existe && meme_fichier(s, p);
  if (debut < essai.size()) essai[debut] = minuscule(essai[debut]);
  if (::stat(essai.c_str(), &s) == 0) return principal_existe && meme_fichier(s, p);
  // A file to create: the main profile's name (in any case) in the main profile's folder.
  struct stat d1 {}, d2 {};
  return egaux_sans_casse(nom_de(chemin), nom_de(principal)) &&
         ::stat(dossier_de(chemin).c_str(), &d1) == 0 &&
         ::stat(dossier_de(principal).c_str(), &d2) == 0 && meme_fichier(d1, d2);
}

bool fichier_de_la_pratique(std::string_view nom) {
  return egaux_sans_casse(nom, "korum.ini") || egaux_sans_casse(nom, "Internet.par");
}

bool cle_secrete(std::string_view cle) {
  const NomCle n(cle);
  static constexpr std::string_view kMorceaux[] = {
      "password", "passwd", "motdepasse", "mot_de_passe", "secret", "token", "jeton",
      "brouilleur", "clefixe", "ancre", "autorite", "modeessai"};
  static constexpr std::string_view kMots[] = {"pwd", "pin", "passe"};
  return n.finit_par_enc() || n.contient_un(kMorceaux) || n.a_un_mot(kMots);
}

bool reglage_de_la_pratique(std::string_view cle) {
  if (cle_secrete(cle)) return true;
  const NomCle n(cle);
  // Where to, through what, with which account, within which bounds.
  static constexpr std::string_view kMorceaux[] = {
      "server", "serveur", "smtp",  "imap",  "proxy",      "qelcom",    "hostname", "starttls",
      "certif", "racine",  "login", "timeout", "delai",    "retry",     "retries",  "tentative",
      "taillemax", "taille_max"};
  // Not "hote": [AMC] and the patient flux's "Hote" and "Identifiant_hote" are the patient's
  // complementary insurer's address, the host's to give beside "Routage" and "Domaine".
  static constexpr std::string_view kMots[] = {"host", "port", "pop",  "pop3", "ssl",  "tls",
                                               "tlsi", "ip",   "bind", "dns",  "addr", "cert",
                                               "crl",  "user", "utilisateur"};
  return n.contient_un(kMorceaux) || n.a_un_mot(kMots) || n.a_un_mot_commencant("url") ||
         n.a_un_mot_commencant("uri");
}

bool ecriture_profil_admise(std::string_view section, std::string_view cle,
                            std::string_view valeur, const std::string& chemin) {
  if (!Ini_CleEcrivable(section, cle, valeur)) return false;
  if (reglage_de_la_pratique(cle)) return false;
  if (configuration_frameworks(chemin)) return false;
  const bool principal = est_profil_principal(chemin);
  if (!principal) return true;
  if (section_frameworks(section) || designe_un_chemin(section, cle)) return false;
  // The received settings' list of transport and security keys: one home for both channels.
  return installation::cle_recue_admise(std::string(section).c_str(), std::string(cle).c_str(),
                                        false);
}

}  // namespace thelvane::serveur
