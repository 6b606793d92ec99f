#include "compteur_essais.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "fichier_atomique.h"

namespace p11proxy {

namespace {

constexpr std::string_view ENTETE = "echecs ";
// Longer than any counter ("echecs 15\n"): what is read past it is already a refusal.
constexpr std::size_t TAILLE_LUE_MAX = 32;
constexpr std::string_view CLE_DOSSIER = "directories.tokendir";
constexpr const char* DOSSIER_SOFTHSM_PAR_DEFAUT = "/var/lib/softhsm/tokens/";

std::string_view rogner(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<int> lire_echecs(std::string_view texte) {
  if (texte.substr(0, ENTETE.size()) != ENTETE || texte.empty() || texte.back() != '\n') return std::nullopt;
  const std::string_view chiffres = texte.substr(ENTETE.size(), texte.size() - ENTETE.size() - 1);
  if (chiffres.empty() || chiffres.size() > 2 || (chiffres.size() == 2 && chiffres[0] == '0')) return std::nullopt;
  int n = 0;
  for (char c : chiffres) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > ECHECS_MAX) return std::nullopt;
  return n;
}

std::string texte_echecs(int echecs) { return std::string(ENTETE) + std::to_string(echecs) + "\n"; }

std::optional<std::string> dossier_des_jetons(std::string_view conf_softhsm) {
  std::optional<std::string_view> valeur;
  while (!conf_softhsm.empty()) {
    const std::size_t fin = conf_softhsm.find('\n');
    const std::string_view ligne = rogner(conf_softhsm.substr(0, fin));
    conf_softhsm = fin == std::string_view::npos ? std::string_view{} : conf_softhsm.substr(fin + 1);
    if (ligne.empty() || ligne.front() == '#') continue;
    const std::size_t egal = ligne.find('=');
    if (egal == std::string_view::npos || rogner(ligne.substr(0, egal)) != CLE_DOSSIER) continue;
    valeur = rogner(ligne.substr(egal + 1));
  }
  if (!valeur) return std::string(DOSSIER_SOFTHSM_PAR_DEFAUT);
  if (valeur->empty() || valeur->front() != '/' || valeur->find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(*valeur);
}

std::string nom_compteur(std::string_view serie) {
  while (!serie.empty() && (serie.back() == ' ' || serie.back() == '\0')) serie.remove_suffix(1);
  static constexpr char HEXA[] = "0123456789ABCDEF";
  std::string nom;
  for (char c : serie) {
    const auto o = static_cast<unsigned char>(c);
    if (std::isalnum(o) && o < 0x80) {
      nom += c;
    } else {
      nom += '_';
      nom += HEXA[o >> 4];
      nom += HEXA[o & 0x0F];
    }
  }
  return nom + ".essais";
}

std::optional<int> echecs_du_fichier(const std::string& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    return std::nullopt;
  }
  struct stat st{};
  std::string texte;
  bool lu = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (lu && texte.size() <= TAILLE_LUE_MAX) {
    char morceau[TAILLE_LUE_MAX + 1];
    const ssize_t n = ::read(fd, morceau, sizeof morceau);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lu = false;
    if (n <= 0) break;
    texte.append(morceau, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!lu) return std::nullopt;
  return lire_echecs(texte);
}

std::optional<CompteurEssais> CompteurEssais::prendre(const std::string& chemin) {
  const std::string nom_verrou = chemin + ".verrou";
  const int fd = ::open(nom_verrou.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  int r = 0;
  do r = ::flock(fd, LOCK_EX);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return CompteurEssais(chemin, fd);
}

CompteurEssais::CompteurEssais(CompteurEssais&& autre) noexcept
    : chemin_(std::move(autre.chemin_)), verrou_(autre.verrou_) {
  autre.verrou_ = -1;
}

CompteurEssais::~CompteurEssais() {
  // Closing the only descriptor of the lock's open file releases the lock.
  if (verrou_ >= 0) ::close(verrou_);
}

bool CompteurEssais::enregistrer(int echecs) const {
  if (echecs < 0 || echecs > ECHECS_MAX) return false;
  // The count is card data: readable by its owner alone, on the disk before it is taken.
  return thelvane::plateforme::remplacer_fichier(chemin_, texte_echecs(echecs),
                                                 thelvane::plateforme::mode_sous_masque(0600), true) ==
         thelvane::plateforme::EchecRemplacement::aucun;
}

}  // namespace p11proxy
