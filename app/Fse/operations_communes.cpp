// Small operations of the batch road. The mail file name comes from the mailbox: it is taken as
// a bare name inside its folder, opened without following a link and checked to be a regular
// file on the descriptor; every line is bounded whatever the file holds.
#include "operations_communes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "beneficiaires.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "index_lots.h"
#include "profils.h"
#include "requete_adri.h"
#include "services_coquille.h"

using namespace thelvane::cp1252;
namespace fse = thelvane::fse;

namespace {

// Longest `Type` in characters; reads ask for one more, for the terminator.
constexpr std::size_t kTailleType = 31;
constexpr std::size_t kTailleLigneMail = 256;
// Default value handed to the INI read to tell a missing key from one that is present but empty.
constexpr const char* kAbsente = "\x01";

// A key of section `section`, or nothing when the section has no such key.
std::optional<std::string> cle(const std::string& fichier, const char* section, const char* nom,
                               uint32_t taille) {
  std::string v = Ini_LireCle(section, nom, kAbsente, fichier.c_str(), taille);
  if (v == kAbsente) return std::nullopt;
  return v;
}

// "JJ/MM/AA" or "JJ/MM/AAAA" as AAAAMMJJ; 0 when empty or not a date.
uint32_t date_periode(const std::string& texte) {
  // The length alone picks the converter: 8 for a two-digit year, 10 for a four-digit one.
  if (texte.size() != 8 && texte.size() != 10) return 0;
  char sortie[16] = {};
  if (texte.size() == 8)
    DateJJMMAAVersAAAAMMJJ(texte.c_str(), sortie);
  else
    DateJJMMAAAAVersAAAAMMJJ(texte.c_str(), sortie);
  // Eight digits are required before std::stoul, which would throw on text without a number;
  // 99999999 still fits in 32 bits. "31/12/2023" gives 20231231.
  if (std::strlen(sortie) != 8 ||
      !std::all_of(sortie, sortie + 8, [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const uint32_t d = static_cast<uint32_t>(std::stoul(sortie));
  return DateNumeriqueValide(d) == 1 ? d : 0;
}

}  // namespace

int32_t B2_Compresser(int64_t proprietaire, const char* chemin) {
  if (chemin == nullptr) return 1;
  if (Fichier_CompresserGzip(proprietaire, chemin) != 0) return 1;
  std::string nom = chemin;
  // Keeps what follows the last '/', or the whole path when there is none, because the section
  // comes from the file name and not from its folders.
  nom = nom.substr(nom.rfind('/') == std::string::npos ? 0 : nom.rfind('/') + 1);
  char index[1024] = {};
  // Copies at most 1023 characters into a zeroed buffer, so the text stays terminated for
  // NommerDescripteurGlobal, which turns it into the index path.
  std::strncpy(index, chemin, sizeof index - 1);
  if (NommerDescripteurGlobal(index, sizeof index, ".hib") == 0) return 1;
  const std::string section = fse::section_b2(nom);
  std::string type = fse::lire_cle_index(section, "Type", index, kTailleType + 1);
  // Room for two characters is made before appending: "FSE/B2" becomes "FSE/B2/Z", while 31
  // characters are cut to 29 and end at 31 again.
  if (type.size() > kTailleType - 2) type.resize(kTailleType - 2);
  type += "/Z";
  return Ini_EcrireClesSynchronise(index, {{section.c_str(), "Type", type.c_str()}}) == 1 ? 0 : 1;
}

int32_t ServiceAMO_ValideALaDate(const char* fichier_patient) {
  std::string fichier = fichier_patient == nullptr ? "" : fichier_patient;
  if (fichier.empty()) fichier = Chemin_FichierInterfaceTexte("OB.par");
  const std::string accentuee{"Bénéficiaire"_w1252};
  // The fallback is decided key by key and only on absence: an empty key in "Beneficiaire" is
  // taken as it is and hides the accented one.
  auto lire = [&](const char* simple, const std::string& accent, uint32_t taille) {
    if (auto v = cle(fichier, "Beneficiaire", simple, taille)) return *v;
    return Ini_LireCle(accentuee.c_str(), accent.c_str(), "", fichier.c_str(), taille);
  };
  if (lire("Code_serviceAMO", "Code_serviceAMO", 3).empty()) return 0;
  const std::string periode1 = "P\xE9riode_serviceAMO_1";
  const std::string periode2 = "P\xE9riode_serviceAMO_2";
  // Size 11 fits the ten characters of "JJ/MM/AAAA" and a terminator.
  const uint32_t debut = date_periode(lire("Periode_serviceAMO_1", periode1, 11));
  const uint32_t fin = date_periode(lire("Periode_serviceAMO_2", periode2, 11));
  const uint32_t reference = DateReference();
  if (reference == 0) return 0;
  // Both bounds are inclusive. An absent start is 0 and so below every date, whereas an end of 0
  // needs its own test. With reference 20240115, an end of 20231231 gives 0.
  return debut <= reference && (fin == 0 || reference <= fin) ? 1 : 0;
}

int32_t Mail_LireInReplyTo(int64_t, const char* dossier, const char* nom, char* tampon,
                           std::size_t taille) {
  if (dossier == nullptr || nom == nullptr || !fse::element_de_nom_sur(nom) ||
      std::strcmp(nom, "..") == 0 || std::strcmp(nom, ".") == 0)
    return 0;
  std::string d = dossier;
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  const int rep = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rep < 0) return 0;
  // Opened relative to the folder's descriptor, which can be closed at once since the file's
  // descriptor does not depend on it.
  const int fd = ::openat(rep, nom, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(rep);
  if (fd < 0) return 0;
  struct stat s{};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    return 0;
  }
  int32_t trouve = 0;
  std::string ligne;
  // Run at each CR and once for an unfinished last line; it always empties `ligne` for the next
  // one.
  auto fin_de_ligne = [&] {
    for (const char* entete : {"In-Reply-To", "In-reply-to"}) {
      // Both spellings are 11 characters long and must start the line; a shorter line cannot
      // match.
      if (ligne.compare(0, 11, entete) != 0) continue;
      std::size_t i = 11;
      while (i < ligne.size() && (ligne[i] == ' ' || ligne[i] == ':' || ligne[i] == '=')) ++i;
      const std::string valeur = ligne.substr(i);
      // Strictly shorter, to leave a byte for the terminator: a 64-byte buffer takes 63 characters
      // at most.
      if (tampon != nullptr && valeur.size() < taille)
        std::memcpy(tampon, valeur.c_str(), valeur.size() + 1);
      // Set even when the value was not copied, so 1 does not promise that the buffer was filled.
      trouve = 1;
      break;
    }
    ligne.clear();
  };
  char bloc[4096];
  for (;;) {
    const ssize_t n = ::read(fd, bloc, sizeof bloc);
    // End of file and read error both stop here, and what was read before still counts.
    if (n <= 0) break;
    for (ssize_t k = 0; k < n; ++k) {
      const char c = bloc[k];
      // Dropping the LF of a CR LF pair lets the next line start with its own first character, as
      // the header comparison needs.
      if (c == '\n') continue;
      if (c == '\r') {
        fin_de_ligne();
        continue;
      }
      // `ligne` outlives the block, so a header cut by a 4096-byte boundary is put together again.
      if (ligne.size() < kTailleLigneMail)
        ligne += c;
      else
        ligne.back() = c;
    }
  }
  ::close(fd);
  if (!ligne.empty()) fin_de_ligne();
  return trouve;
}

void OperationsCommunes_Installer() {
  // Installing replaces the whole family: the services in place are taken first and kept.
  ServicesADRi s = ADRi_DefinirServices(ServicesADRi{});
  // Only this member changes; the rest of the set goes back as it was taken.
  s.service_amo_valide = ServiceAMO_ValideALaDate;
  ADRi_DefinirServices(s);
}
