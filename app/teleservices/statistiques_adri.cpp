/*
 * Appends request lines to a dated statistics file and later fills the invoice fields of its last
 * line. The dated name comes from the section's `Trace` key, and an empty name makes both paths
 * stop early. StatistiqueJournaliere keeps one descriptor, set by ouvrir and cleared by fermer;
 * ecrire does nothing while it is negative, so callers need not test whether opening worked.
 * ADRi_TracerFacture works apart from that writer: it reads the file whole, rebuilds the last line
 * in memory and has the file replaced.
 */
#include "statistiques_adri.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "dossier_application.h"
#include "fichier_atomique.h"
#include "jour_de_travail.h"
#include "chemins.h"
#include "profils.h"

namespace {

// Who asked and for which card: readable by the practice's account only.
constexpr mode_t kModeStatistiques = 0600;

std::string nom_du_jour(const char* section) {
  std::string nom = Ini_LireCle(section, "Trace", "", Chemin_ProfilPrincipal(), 1024);
  if (nom.empty()) return {};
  const std::string jour =
      "_" + thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aujourdhui);
  // The last dot counts: "a.b.csv" on 1 February 2025 becomes "a.b_20250201.csv".
  const std::size_t point = nom.rfind('.');
  if (point == std::string::npos)
    nom += jour;
  else
    nom.insert(point, jour);
  return nom;
}

bool lire_tout(const std::string& chemin, std::string& contenu) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char tampon[8192];
  ssize_t n;
  while ((n = ::read(fd, tampon, sizeof tampon)) > 0) contenu.append(tampon, static_cast<std::size_t>(n));
  ::close(fd);
  // A read error leaves n negative and gives false even if part of the text was appended, so that
  // the caller does not rewrite the file from a partial copy.
  return n == 0;
}

std::string_view sans_blancs(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

}  // namespace

std::string Statistiques_CheminDuJour(const char* section) {
  const std::string nom = nom_du_jour(section);
  return nom.empty() ? std::string{} : std::string(Chemin_DossierApplication()) + nom;
}

std::string ADRi_CheminStatistiques() { return Statistiques_CheminDuJour("ADRi"); }

void StatistiqueJournaliere::ouvrir(const char* section, std::string_view entete) {
  // Closes the line of an earlier call, so that its descriptor does not leak and the early returns
  // below leave the writer closed.
  fermer();
  const std::string nom = nom_du_jour(section);
  if (nom.empty()) return;
  const std::string chemin = std::string(Chemin_DossierApplication()) + nom;
  // A new day's file gets its header, created 0600.
  const int cree = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kModeStatistiques);
  // O_EXCL lets one opener create the file, so the header is written once; when the file exists
  // already, the second open takes over.
  if (cree >= 0) {
    const bool ecrit = ::write(cree, entete.data(), entete.size()) == static_cast<ssize_t>(entete.size());
    ::close(cree);
    if (!ecrit) return;
  }
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  // Set before the line break is written, because ecrire tests fd_.
  fd_ = fd;
  // A request's line starts on a line of its own.
  if (st.st_size > 0) ecrire("\r\n");
}

void StatistiqueJournaliere::ecrire(std::string_view texte) {
  while (fd_ >= 0 && !texte.empty()) {
    const ssize_t n = ::write(fd_, texte.data(), texte.size());
    if (n <= 0) return;  // statistics are optional: a line that cannot be written is lost
    texte.remove_prefix(static_cast<std::size_t>(n));
  }
}

void StatistiqueJournaliere::champ(std::string_view texte) {
  // The replacement is one character for one: "a;b\r\n" is written as "a,b  ;".
  std::string cellule(texte);
  for (char& c : cellule) {
    if (c == '\r' || c == '\n') c = ' ';
    else if (c == ';') c = ',';
  }
  ecrire(cellule);
  ecrire(";");
}

void StatistiqueJournaliere::fermer() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

void ADRi_TracerFacture(const char* numero_facture, const char* date_facture,
                        const char* numero_facturation) {
  const std::string chemin = ADRi_CheminStatistiques();
  std::string contenu;
  if (chemin.empty() || !lire_tout(chemin, contenu)) return;
  // The last line starts after the last line end; its leading blanks are not part of it.
  const std::size_t fin = contenu.find_last_of("\r\n");
  const std::size_t debut = fin == std::string::npos ? 0 : fin + 1;
  const std::string_view ligne = sans_blancs(std::string_view(contenu).substr(debut));
  std::vector<std::string_view> champs;
  // A ';' at the end yields a last empty field, so "OK;;0" has three fields and "OK;;0;" four.
  for (std::size_t p = 0;;) {
    const std::size_t q = ligne.find(';', p);
    champs.push_back(sans_blancs(ligne.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p)));
    if (q == std::string_view::npos) break;
    p = q + 1;
  }
  const char* remplaces[] = {numero_facture, date_facture, numero_facturation};
  std::string nouvelle;
  // Indexes 3 to 5 are fields 4 to 6; a line of three fields passes through unreplaced.
  for (std::size_t i = 0; i < champs.size(); ++i) {
    if (i >= 3 && i <= 5)
      nouvelle += remplaces[i - 3] != nullptr ? remplaces[i - 3] : "";
    else
      nouvelle += champs[i];
    nouvelle += ';';
  }
  // The fields are views into `contenu`, so the new line has to be complete before this cut.
  contenu.resize(debut);
  contenu += nouvelle;
  thelvane::plateforme::remplacer_fichier(chemin, contenu, kModeStatistiques);
}
