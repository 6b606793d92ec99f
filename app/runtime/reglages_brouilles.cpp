#include "reglages_brouilles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chaines.h"
#include "crypto.h"
#include "dates_nombres.h"
#include "encodages.h"
#include "horloge.h"
#include "profils.h"

namespace {

namespace crypto = thelvane::runtime::crypto;

constexpr std::size_t kTailleBloc = crypto::kTailleBlocAes;
constexpr std::size_t kTaillePiece = 14;       // plain bytes per block
constexpr std::size_t kPiecesMax = 44;         // 616 plain bytes at most
constexpr std::size_t kLongueurForme = 22;     // base64 of 16 bytes without its "=="
constexpr std::size_t kLongueurFormeMax = 28;  // longer texts unscramble to nothing
constexpr uint8_t kMarqueur = 0x01;
constexpr std::size_t kTailleNomCle = 64;      // "<key>Enc2", at most 63 characters
constexpr std::size_t kTailleLecture = 1024;   // a stored value is read into this many bytes

// The string key every build carried before it was a setting is derived from this text; it is
// the value each installation's setting is made with, and it is fixed for good: changing it
// makes every stored setting of every installation unreadable.
constexpr std::string_view kGraineCleChaine = "ThelvaneOSX/brouilleur/cle-de-chaine/1";

struct EtatReglagesBrouilles {
  std::optional<std::array<uint8_t, 32>> cle;   // set by ReglagesBrouilles_DefinirCle
  char forme[kLongueurForme + 8];               // result of Brouiller_Chaine
  char clair[kTailleBloc + 1];                  // result of Debrouiller_Chaine
  bool hasard_initialise = false;
};

EtatReglagesBrouilles& etat() {
  static EtatReglagesBrouilles e;
  return e;
}

const std::array<uint8_t, 32>& cle_anterieure() {
  static const std::array<uint8_t, 32> cle = crypto::cle_de_graine(kGraineCleChaine);
  return cle;
}

// The installation's key once start-up has set it; before that (tools and tests that set none)
// the former key, so that what they store reads back in the same run.
const std::array<uint8_t, 32>& cle_courante() {
  const auto& definie = etat().cle;
  return definie ? *definie : cle_anterieure();
}

// AES-256 of one block under `cle`; false when the cipher cannot be set up.
bool aes_bloc(const uint8_t* entree, uint8_t* sortie, crypto::Sens sens,
              const std::array<uint8_t, 32>& cle) {
  return crypto::Aes256Blocs(cle, sens).traiter(entree, sortie);
}
bool aes_bloc(const uint8_t* entree, uint8_t* sortie, crypto::Sens sens) {
  return aes_bloc(entree, sortie, sens, cle_courante());
}

// The 16 plain bytes of a string form under `cle` into `clair` (17 bytes, terminated); zeros
// for a text longer than the form or that does not decode to a whole block.
void debrouiller_sous(const char* texte, const std::array<uint8_t, 32>& cle, char* clair);

// Plain-text work memory, wiped when it goes out of scope.
template <std::size_t N>
struct TamponEfface {
  char octets[N] = {};
  ~TamponEfface() { crypto::effacer(octets, N); }
  char* data() { return octets; }
  static constexpr uint32_t taille() { return N; }
};

void nom_chiffre(const char* cle, char (&nom)[kTailleNomCle]) {
  nom[0] = '\0';
  const char* c = cle == nullptr ? "" : cle;
  Chaine_CopierZ(nom, sizeof nom, c, std::strlen(c));
  Chaine_AjouterZ(nom, sizeof nom, "Enc2", 4);
}

// The random byte of a block: the low byte of the process's generator, drawn again when it is
// 0, a blank when the second draw is 0 too.
uint8_t octet_aleatoire() {
  auto o = static_cast<uint8_t>(std::rand() & 0xFF);
  if (o == 0) o = static_cast<uint8_t>(std::rand() & 0xFF);
  return o == 0 ? ' ' : o;
}

// Whether a piece's plain block has the form Ini_EcrireBrouille gives it: the marker, a random
// byte that is never 0, then the text zero-padded (no byte after the first zero but zeros). A
// piece unscrambled under another key than its own has it only by chance.
bool piece_bien_formee(const char* clair) {
  if (static_cast<uint8_t>(clair[0]) != kMarqueur || clair[1] == '\0') return false;
  bool fin = false;
  for (std::size_t i = 2; i < kTailleBloc; ++i) {
    if (clair[i] == '\0') fin = true;
    else if (fin) return false;
  }
  return true;
}

// Unscrambles the '.'-separated pieces of `stocke` under `cle` and appends each one's text after
// its marker and random byte to `tampon` (cut to taille - 1). Answers the length written;
// `bien_forme` tells whether every piece had its form.
int32_t debrouiller_pieces_sous(const char* stocke, char* tampon, uint32_t taille,
                                const std::array<uint8_t, 32>& cle, bool& bien_forme) {
  bien_forme = true;
  if (tampon == nullptr || taille == 0) return 0;
  tampon[0] = '\0';
  std::string_view reste(stocke);
  char piece[kLongueurFormeMax + 2];
  char clair[kTailleBloc + 1];
  uint64_t longueur = 0;
  for (;;) {
    const std::size_t point = reste.find('.');
    const std::string_view p = reste.substr(0, point);
    // A piece longer than the string form unscrambles to nothing, as Debrouiller_Chaine says.
    if (p.size() <= kLongueurFormeMax) {
      std::memcpy(piece, p.data(), p.size());
      piece[p.size()] = '\0';
      debrouiller_sous(piece, cle, clair);
      if (!piece_bien_formee(clair)) bien_forme = false;
      const std::size_t n = std::strlen(clair);
      if (n > 1 && longueur + 1 < taille) {
        Chaine_AjouterZ(tampon, taille, clair + 2, n - 2);
        longueur = std::strlen(tampon);
      }
    } else {
      bien_forme = false;
    }
    if (point == std::string_view::npos) break;
    reste.remove_prefix(point + 1);
  }
  crypto::effacer(clair, sizeof clair);
  return static_cast<int32_t>(longueur);
}

// A stored value under the installation's key; one that does not have its form there and does
// under the key every build carried was stored before the practice set a key of its own, and is
// read under that one.
int32_t debrouiller_pieces(const char* stocke, char* tampon, uint32_t taille) {
  bool bien_forme = false;
  const int32_t n = debrouiller_pieces_sous(stocke, tampon, taille, cle_courante(), bien_forme);
  if (bien_forme || !etat().cle || *etat().cle == cle_anterieure()) return n;
  TamponEfface<kTailleLecture> ancien;
  const uint32_t t = std::min<uint32_t>(taille, ancien.taille());
  const int32_t m = debrouiller_pieces_sous(stocke, ancien.data(), t, cle_anterieure(), bien_forme);
  if (!bien_forme) return n;
  Chaine_CopierZ(tampon, taille, ancien.data(), static_cast<std::size_t>(m));
  return static_cast<int32_t>(std::strlen(tampon));
}

}  // namespace

std::array<uint8_t, 32> ReglagesBrouilles_CleAnterieure() { return cle_anterieure(); }

void ReglagesBrouilles_DefinirCle(const std::array<uint8_t, 32>& cle) { etat().cle = cle; }

char* Brouiller_Chaine(const void* bloc) {
  EtatReglagesBrouilles& e = etat();
  e.forme[0] = '\0';
  if (bloc == nullptr) return e.forme;
  uint8_t chiffre[kTailleBloc];
  if (!aes_bloc(static_cast<const uint8_t*>(bloc), chiffre, crypto::Sens::chiffrer)) return e.forme;
  // 16 bytes give 24 base64 characters, the last two being "=".
  char base64[32];
  Base64_Encoder(base64, chiffre, kTailleBloc);
  std::memcpy(e.forme, base64, kLongueurForme);
  e.forme[kLongueurForme] = '\0';
  return e.forme;
}

char* Debrouiller_Chaine(const char* texte) {
  debrouiller_sous(texte, cle_courante(), etat().clair);
  return etat().clair;
}

namespace {

void debrouiller_sous(const char* texte, const std::array<uint8_t, 32>& cle, char* sortie) {
  std::memset(sortie, 0, kTailleBloc + 1);
  if (texte == nullptr) return;
  const std::size_t n = std::strlen(texte);
  if (n > kLongueurFormeMax) return;
  // Padded to a multiple of four with "="; a text whose length already is one is ended by the
  // CR that the decoder takes as the end of its last group.
  char complet[kLongueurFormeMax + 4];
  std::memcpy(complet, texte, n);
  std::size_t l = n;
  if (n % 4 == 0) {
    complet[l++] = '\r';
  } else {
    for (std::size_t i = n % 4; i < 4; ++i) complet[l++] = '=';
  }
  complet[l] = '\0';
  uint8_t decode[kLongueurFormeMax];
  const int64_t decodes = Base64_Decoder(decode, complet);
  if (decodes < static_cast<int64_t>(kTailleBloc)) return;
  uint8_t clair[kTailleBloc];
  if (aes_bloc(decode, clair, crypto::Sens::dechiffrer, cle))
    std::memcpy(sortie, clair, kTailleBloc);
  crypto::effacer(clair, sizeof clair);
  sortie[kTailleBloc] = '\0';
}

}  // namespace

int32_t Ini_LireBrouille(const char* section, const char* cle, const char* defaut,
                         char* tampon, uint32_t taille, const char* fichier) {
  char nom[kTailleNomCle];
  nom_chiffre(cle, nom);
  std::string stocke(kTailleLecture, '\0');
  GetPrivateProfileString(section, nom, "", stocke.data(), kTailleLecture, fichier);
  if (stocke[0] == '\0')
    return GetPrivateProfileString(section, cle, defaut, tampon, taille, fichier);
  return debrouiller_pieces(stocke.c_str(), tampon, taille);
}

int32_t Ini_LireEntierBrouille(const char* section, const char* cle, int32_t defaut,
                               const char* fichier) {
  char nom[kTailleNomCle];
  nom_chiffre(cle, nom);
  // Read into 32 bytes: only the first piece of the stored value is whole.
  char stocke[32];
  GetPrivateProfileString(section, nom, "", stocke, sizeof stocke, fichier);
  if (stocke[0] == '\0')
    return static_cast<int32_t>(GetPrivateProfileInt(section, cle, defaut, fichier));
  TamponEfface<12> texte;
  debrouiller_pieces(stocke, texte.data(), texte.taille());
  int64_t valeur = 0;
  if (ChaineZVersEntier(texte.data(), &valeur) != CONVERSION_OK || valeur < 0) return 0;
  return static_cast<int32_t>(valeur);
}

int Ini_EcrireBrouille(const char* section, const char* cle, const char* valeur,
                       const char* fichier) {
  char nom[kTailleNomCle];
  nom_chiffre(cle, nom);
  if (valeur == nullptr) return WritePrivateProfileString(section, nom, nullptr, fichier);
  EtatReglagesBrouilles& e = etat();
  if (!e.hasard_initialise) {
    std::srand(static_cast<unsigned>(thelvane::runtime::horloge_lire().secondes));
    e.hasard_initialise = true;
  }
  const std::size_t longueur = std::min(std::strlen(valeur), kTaillePiece * kPiecesMax);
  std::string stocke;
  stocke.reserve(kPiecesMax * (kLongueurForme + 1));
  uint8_t bloc[kTailleBloc];
  std::size_t debut = 0;
  do {
    const std::size_t n = std::min(kTaillePiece, longueur - debut);
    std::memset(bloc, 0, sizeof bloc);
    bloc[0] = kMarqueur;
    bloc[1] = octet_aleatoire();
    std::memcpy(bloc + 2, valeur + debut, n);
    if (debut > 0) stocke += '.';
    stocke += Brouiller_Chaine(bloc);
    debut += n;
  } while (debut < longueur);
  crypto::effacer(bloc, sizeof bloc);
  return WritePrivateProfileString(section, nom, stocke.c_str(), fichier);
}

int Ini_AjouterBrouille(const char* section, const char* cle, const char* texte,
                        const char* fichier) {
  if (texte == nullptr) {
    Ini_EcrireBrouille(section, cle, nullptr, fichier);
    return 1;
  }
  TamponEfface<8192> valeur;
  const int32_t n = Ini_LireBrouille(section, cle, "", valeur.data(), valeur.taille(), fichier);
  const std::size_t ajout = std::strlen(texte);
  if (static_cast<std::size_t>(n) + ajout <= valeur.taille() - 1)
    std::memcpy(valeur.data() + n, texte, ajout + 1);
  Ini_EcrireBrouille(section, cle, valeur.data(), fichier);
  return 1;
}

namespace {

constexpr std::size_t kMotDePasseMax = 16;  // characters a password key holds

void nom_mot_de_passe(const char* cle, char (&nom)[kTailleNomCle]) {
  nom[0] = '\0';
  const char* c = cle == nullptr ? "" : cle;
  Chaine_CopierZ(nom, sizeof nom, c, std::strlen(c));
  Chaine_AjouterZ(nom, sizeof nom, "Enc", 3);
}

// The string form of a password: its bytes zero-padded to one block.
bool forme_mot_de_passe(const char* valeur, char (&forme)[kLongueurForme + 1]) {
  const std::size_t n = std::strlen(valeur);
  if (n > kMotDePasseMax) return false;
  uint8_t bloc[kTailleBloc] = {};
  std::memcpy(bloc, valeur, n);
  const char* f = Brouiller_Chaine(bloc);
  crypto::effacer(bloc, sizeof bloc);
  std::memcpy(forme, f, kLongueurForme);
  forme[kLongueurForme] = '\0';
  return std::strlen(forme) == kLongueurForme;
}

}  // namespace

int32_t LireMotDePasseParametre(const char* section, const char* cle, const char* defaut,
                                char* tampon, uint32_t taille, const char* fichier) {
  if (tampon == nullptr || taille == 0) return 0;
  tampon[0] = '\0';
  char nom[kTailleNomCle];
  nom_mot_de_passe(cle, nom);
  char stocke[kLongueurFormeMax + 8];
  GetPrivateProfileString(section, nom, "", stocke, sizeof stocke, fichier);
  if (stocke[0] != '\0') {
    const char* clair = Debrouiller_Chaine(stocke);
    Chaine_CopierZ(tampon, taille, clair, strnlen(clair, kMotDePasseMax));
    crypto::effacer(etat().clair, sizeof etat().clair);
    return static_cast<int32_t>(std::strlen(tampon));
  }
  // A value still in plain sight: answered, then moved to its scrambled key when it fits.
  TamponEfface<kTailleLecture> clair;
  GetPrivateProfileString(section, cle, "", clair.data(), clair.taille(), fichier);
  const std::size_t n = std::strlen(clair.data());
  if (n > 0 && n <= kMotDePasseMax) {
    char forme[kLongueurForme + 1];
    if (forme_mot_de_passe(clair.data(), forme) &&
        WritePrivateProfileString(section, nom, forme, fichier) != 0)
      WritePrivateProfileString(section, cle, nullptr, fichier);
  }
  if (n == 0) {
    const char* d = defaut == nullptr ? "" : defaut;
    Chaine_CopierZ(tampon, taille, d, std::strlen(d));
  } else {
    Chaine_CopierZ(tampon, taille, clair.data(), n);
  }
  return static_cast<int32_t>(std::strlen(tampon));
}

int EcrireMotDePasseParametre(const char* section, const char* cle, const char* valeur,
                              const char* fichier) {
  char nom[kTailleNomCle];
  nom_mot_de_passe(cle, nom);
  if (valeur == nullptr) return WritePrivateProfileString(section, nom, nullptr, fichier);
  char forme[kLongueurForme + 1];
  if (!forme_mot_de_passe(valeur, forme)) return 0;
  return WritePrivateProfileString(section, nom, forme, fichier);
}

int32_t Ini_LireDate(const char* section, const char* cle, const char* defaut, char* sortie,
                     uint32_t taille, const char* fichier) {
  static constexpr std::string_view kInconnue = "??????????";
  const char* k = cle == nullptr ? "" : cle;
  auto nom = [k](const char* suffixe, char (&n)[128]) {
    n[0] = '\0';
    Chaine_CopierZ(n, sizeof n, k, std::strlen(k));
    Chaine_AjouterZ(n, sizeof n, suffixe, std::strlen(suffixe));
    return n;
  };
  auto donner = [&](std::string_view date, int32_t resultat) {
    if (sortie != nullptr && taille > 0) Chaine_CopierZ(sortie, taille, date.data(), date.size());
    return resultat;
  };
  auto inconnue = [&] {
    return donner(kInconnue, static_cast<int32_t>(std::min<uint32_t>(taille, 10)));
  };

  // Day and month: two characters, one with a '0' put in front, three for an unusable date,
  // none to read the single key.
  enum class Partie { lue, inconnue, absente };
  auto lire_partie = [&](const char* suffixe, char (&deux)[3]) {
    char n[128];
    char lu[4];
    GetPrivateProfileString(section, nom(suffixe, n), "", lu, sizeof lu, fichier);
    switch (std::strlen(lu)) {
      case 0: return Partie::absente;
      case 1: deux[0] = '0'; deux[1] = lu[0]; break;
      case 2: deux[0] = lu[0]; deux[1] = lu[1]; break;
      default: return Partie::inconnue;
    }
    deux[2] = '\0';
    return Partie::lue;
  };

  char jj[3], mm[3];
  Partie p = lire_partie("_jj", jj);
  if (p == Partie::inconnue) return inconnue();
  if (p == Partie::lue) {
    p = lire_partie("_mm", mm);
    if (p == Partie::inconnue) return inconnue();
  }
  if (p == Partie::lue) {
    char n[128];
    char aaaa[6];
    GetPrivateProfileString(section, nom("_aaaa", n), "", aaaa, sizeof aaaa, fichier);
    const std::size_t l = std::strlen(aaaa);
    if (l == 5) return inconnue();
    if (l == 4) {
      const std::string date = std::string(jj) + "/" + mm + "/" + aaaa;
      return donner(date, 10);
    }
  }

  char date[12];
  Ini_LireBrouille(section, k, defaut, date, sizeof date, fichier);
  const std::size_t l = std::strlen(date);
  if (l == 0) return donner("", 0);
  if ((l == 10 || l == 8) && date[2] == '/' && date[5] == '/')
    return donner(std::string_view(date, l), static_cast<int32_t>(l));
  return inconnue();
}
