// The folder index: records appended whole (ajout_enregistrement.h), read line by line, and a
// record removed by rewriting the file whole through a temporary file renamed over it.
#include "liste_dossiers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ajout_enregistrement.h"
#include "fichier_atomique.h"

namespace {

constexpr const char* kNomFichier = "ListDoss.ind";
constexpr std::size_t kLargeurDossier = 15;
constexpr std::size_t kLargeurFacture = 9;
constexpr std::size_t kDossierMax = 127;
constexpr std::size_t kTailleMax = 64u << 20;  // far beyond any practice's list

bool sans_separateur(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0,", 4)) == std::string_view::npos;
}

bool identifiant_valide(std::string_view id) {
  return id.size() == kLargeurFacture && sans_separateur(id);
}

std::string chemin_index(const char* repertoire) {
  std::string chemin(repertoire);
  if (!chemin.empty() && chemin.back() == '/') chemin.pop_back();
  return chemin + "/" + kNomFichier;
}

std::string_view sans_blancs_finaux(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// One record as read: where it lies in the file, its folder without its padding, its invoice.
struct Fiche {
  std::size_t debut = 0, fin = 0;
  std::string_view dossier, facture;
};

// The file's content and its records; `endommagee` when a stretch is no record (the walk goes
// on at the next line, so the records after it are still found).
struct Liste {
  bool presente = false;
  bool lisible = false;
  bool endommagee = false;
  std::string contenu;
  std::vector<Fiche> fiches;
};

// The whole file, opened without following a link; nullopt when it cannot be read.
std::optional<std::string> lire(const std::string& chemin, bool* presente) {
  *presente = false;
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    *presente = true;
    return std::nullopt;
  }
  *presente = true;
  struct stat st {};
  std::string contenu;
  bool bon = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
             static_cast<std::size_t>(st.st_size) <= kTailleMax;
  char tampon[65536];
  while (bon) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || contenu.size() + static_cast<std::size_t>(n) > kTailleMax) bon = false;
    if (n <= 0) break;
    contenu.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!bon) return std::nullopt;
  return contenu;
}

// A record is the folder padded with blanks to at least 15 characters, ",", the 9-character
// invoice identifier, CR LF: 27 bytes for a folder of up to 15 characters (every record written
// before longer folders were kept whole), longer for a longer folder, which is never padded: a
// line whose folder field is longer than 15 characters and ends in a blank is a record cut
// before its comma and run into the next one ("D41      " then "D42            ,000000001"),
// damage that would otherwise hide the second record's folder.
Liste charger(const char* repertoire) {
  Liste l;
  std::optional<std::string> contenu = lire(chemin_index(repertoire), &l.presente);
  if (!contenu) return l;
  l.lisible = true;
  l.contenu = std::move(*contenu);
  const std::string_view t = l.contenu;
  std::size_t debut = 0;
  while (debut < t.size()) {
    const std::size_t lf = t.find('\n', debut);
    const std::size_t fin = lf == std::string_view::npos ? t.size() : lf + 1;
    const std::string_view ligne = t.substr(debut, fin - debut);
    const std::size_t virgule = ligne.find(',');
    const bool forme = ligne.size() >= kLargeurDossier + 1 + kLargeurFacture + 2 &&
                       ligne.ends_with("\r\n") && virgule != std::string_view::npos &&
                       virgule >= kLargeurDossier && virgule <= kDossierMax + 1 &&
                       virgule + 1 + kLargeurFacture + 2 == ligne.size() &&
                       ligne.substr(0, ligne.size() - 2).find('\r') == std::string_view::npos;
    if (forme) {
      Fiche f;
      f.debut = debut;
      f.fin = fin;
      f.dossier = sans_blancs_finaux(ligne.substr(0, virgule));
      f.facture = ligne.substr(virgule + 1, kLargeurFacture);
      const bool bourrage = virgule > kLargeurDossier && ligne[virgule - 1] == ' ';
      if (!bourrage && f.dossier.size() <= kDossierMax && sans_separateur(f.facture))
        l.fiches.push_back(f);
      else
        l.endommagee = true;
    } else {
      l.endommagee = true;
    }
    debut = fin;
  }
  return l;
}

// The folder given is the stored one, character for character once both lose their trailing
// blanks (the record pads them away). A folder number is a name, never a pattern: "D4?" is not
// "D42".
bool correspond(std::string_view cherche, std::string_view stocke) {
  return sans_blancs_finaux(cherche) == stocke;
}

void copier(std::string_view texte, char* tampon, std::size_t taille) {
  const std::size_t n = std::min(texte.size(), taille - 1);
  std::memcpy(tampon, texte.data(), n);
  tampon[n] = '\0';
}

}  // namespace

namespace thelvane::fse {
bool dossier_valide(std::string_view dossier) {
  return !dossier.empty() && dossier.size() <= kDossierMax && sans_separateur(dossier);
}
}  // namespace thelvane::fse

int32_t ListeDossiers_Ajouter(const char* repertoire, const char* identifiant,
                              const char* dossier) {
  if (dossier == nullptr || dossier[0] == '\0') return 0;
  if (repertoire == nullptr || identifiant == nullptr || !thelvane::fse::dossier_valide(dossier) ||
      !identifiant_valide(identifiant))
    return 1;
  // Trailing blanks are no part of a folder number (the records are compared without them): a
  // longer folder is written without them, so that a padded long field reads as damage.
  std::string record(sans_blancs_finaux(dossier));
  if (record.size() < kLargeurDossier) record.resize(kLargeurDossier, ' ');
  record += ",";
  record += identifiant;
  record += "\r\n";
  return thelvane::fse::ajouter_enregistrement(chemin_index(repertoire), record) ? 0 : 1;
}

int32_t ListeDossiers_ChercherFacture(const char* repertoire, const char* dossier,
                                      int32_t longueur, char* identifiant, std::size_t taille) {
  if (identifiant == nullptr || taille == 0) return 0;
  identifiant[0] = '\0';
  if (repertoire == nullptr || dossier == nullptr || longueur <= 0) return 0;
  const std::string_view cherche(dossier, static_cast<std::size_t>(longueur));
  if (!thelvane::fse::dossier_valide(cherche)) return 0;
  const Liste l = charger(repertoire);
  for (const Fiche& f : l.fiches)
    if (correspond(cherche, f.dossier)) {
      copier(f.facture, identifiant, taille);
      return 1;
    }
  return 0;
}

int32_t ListeDossiers_ContientFacture(const char* repertoire, const char* identifiant) {
  if (repertoire == nullptr || identifiant == nullptr) return 0;
  const Liste l = charger(repertoire);
  for (const Fiche& f : l.fiches)
    if (f.facture == identifiant) return 1;
  return 0;
}

int32_t ListeDossiers_Endommagee(const char* repertoire) {
  if (repertoire == nullptr) return 0;
  const Liste l = charger(repertoire);
  return l.endommagee || (l.presente && !l.lisible) ? 1 : 0;
}

int32_t ListeDossiers_Retirer(const char* repertoire, const char* identifiant) {
  if (repertoire == nullptr || identifiant == nullptr || !identifiant_valide(identifiant)) return 0;
  const Liste l = charger(repertoire);
  const auto f = std::find_if(l.fiches.begin(), l.fiches.end(),
                              [&](const Fiche& x) { return x.facture == identifiant; });
  if (f == l.fiches.end()) return 0;
  // Everything but that record, damaged stretches included, stays byte for byte; the file is
  // replaced whole, so that a stop at any moment leaves the list before or after, never half.
  const std::string chemin = chemin_index(repertoire);
  const std::string_view t = l.contenu;
  namespace p = thelvane::plateforme;
  const std::string_view avant = t.substr(0, f->debut), apres = t.substr(f->fin);
  const auto octets = [](std::string_view s) {
    return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  if (p::remplacer_fichier(chemin, {octets(avant), octets(apres)},
                           p::mode_conserve(chemin, 0600), true) != p::EchecRemplacement::aucun)
    return 0;
  std::string dossier(repertoire);
  if (!dossier.empty() && dossier.back() == '/') dossier.pop_back();
  p::synchroniser_dossier(dossier);
  return 1;
}
