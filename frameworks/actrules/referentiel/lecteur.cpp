// Every length read from the file is checked before use: a table's data size may not run past
// the end of the file, a fixed field must be wholly there, a variable text must end before the
// file does. A failure stops the read with a status; nothing is read or written out of bounds.
#include "lecteur.h"

#include <cctype>
#include <cstring>

#include "codage_vod.h"
#include "cp1252.h"
#include "format_vod.h"
#include "octets.h"
#include "statuts_referentiel.h"
#include "texte.h"
#include "trace.h"

using namespace thelvane::cp1252;
using vod::MODULE_CHARGEMENT;

namespace {

// Gives the value of one hexadecimal digit in either case, for instance 'B' and 'b' both give 11
// ('B' - 'A' + 10). Any other byte gives -1, which lireCRC takes as "not a CRC" and not as a read
// error.
int chiffreHexa(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length goes along with the bytes, so a NUL read inside a fixed field is judged as part of
// the code instead of ending it early.
bool codeValide(const std::string& texte) {
  return Code::estValide(reinterpret_cast<const unsigned char*>(texte.data()), texte.size());
}

// Texts of the two headers' error lines, same steps, different words.
struct TextesEntete {
  const char* positionnementDebut;
  const char* crc;
  const char* separateur;
  const char* lectureNom;
  const char* nomIncorrect;
  const char* version;
  // This text and the three other "Invalide" ones may be null: lireEntete only uses them behind a
  // test of `reference`, as the modifications header does not have its codes validated.
  const char* versionInvalide;
  const char* versionBase;
  const char* versionBaseInvalide;
  const char* date;
  const char* versionMinimale;
  const char* versionMinimaleInvalide;
  const char* revision;
  const char* variante;
  const char* varianteInvalide;
  const char* commentaire;
  const char* positionnementFin;
};

// The texts are matched to the fields by position alone. They all have the same type, so the
// compiler accepts two swapped lines and the trace would then name the wrong field.
const TextesEntete textesReference{
    "ERREUR de positionnement en debut de fichier",
    "ERREUR: probleme lors de la lecture du CRC du fichier",
    "ERREUR: probleme lors de la lecture du separateur",
    "ERREUR: probleme lors de la lecture du nom du fichier",
    "ERREUR: nom de fichier incorrect",
    "ERREUR: probleme lors de la lecture du numero de version du referentiel",
    "ERREUR: numero de version du referentiel n est pas un code valide",
    "ERREUR: probleme lors de la lecture du numéro de version de la base CCAM"_w1252.c_str(),
    "ERREUR: numero de version de la base CCAM n est pas un code valide",
    "ERREUR: probleme lors de la lecture de la date",
    "ERREUR: probleme lors de la lecture de la version minimale de la partie logicielle",
    "ERREUR: numero de version minimum logicielle n est pas un code valide",
    "ERREUR: probleme lors de la lecture du numero de revision",
    "ERREUR: probleme lors de la lecture de la variante",
    "ERREUR: numero de la variante n est pas un code valide",
    "ERREUR: probleme lors de la lecture du commentaire",
    "ERREUR de positionnement en fin d'entete",
};

// The four nullptr entries stand for the code checks that lireEntete makes on the reference header
// only. Making one of those checks for this header too needs a text here first, since the pointer
// is handed to a "%s".
const TextesEntete textesModifications{
    "ERREUR de positionnement en debut de fichier",
    "ERREUR: probleme lors de la lecture du CRC du fichier",
    "ERREUR : probleme lors de la lecture du separateur",
    "ERREUR : probleme de lecture du nom de fichier",
    "ERREUR : nom de fichier incorrect",
    "ERREUR : probleme lors de la lecture du numero de version du referentiel",
    nullptr,
    "ERREUR : probleme lors de la lecture du numéro de version de la base CCAM"_w1252.c_str(),
    nullptr,
    "ERREUR : probleme lors de la lecture de la date de derniere modification",
    "ERREUR : probleme lors de la lecture de la version minimale de la partie logicielle",
    nullptr,
    "ERREUR : probleme lors de la lecture du numero de revision",
    "ERREUR: probleme lors de la lecture de la variante",
    nullptr,
    "ERREUR : probleme lors de la lecture du commentaire",
    "ERREUR : probleme de positionnement en fin de fichier",
};

}  // namespace

// True only when all `n` bytes were read. After a short read the destination may be partly filled
// and the file has moved on, so callers must not use the bytes when this returns false.
bool Lecteur::lireOctets(void* destination, std::size_t n) {
  return std::fread(destination, 1, n, fichier_) == n;
}

// Two results have to be looked at: the status tells whether the bytes could be read, and `crc`
// whether they form a number. A bad character gives VOD_OK with an empty `crc`, while a failed
// read leaves `crc` as the caller had it.
uint16_t Lecteur::lireCRC(std::optional<uint16_t>& crc) {
  unsigned char texte[vod::format::TAILLE_CRC];
  if (std::fseek(fichier_, 0, SEEK_SET) != 0 || !lireOctets(texte, sizeof texte))
    return vod::VOD_ERR_LECTURE;
  uint32_t valeur = 0;
  for (unsigned char c : texte) {
    const int d = chiffreHexa(c);
    if (d < 0) {
      crc.reset();
      return vod::VOD_OK;
    }
    // The most significant digit comes first: the characters 1, A, 2, B give 1, then 26, then 418,
    // then 6699, which is 0x1A2B.
    valeur = valeur * 16 + static_cast<uint32_t>(d);
  }
  crc = static_cast<uint16_t>(valeur);
  return vod::VOD_OK;
}

uint16_t Lecteur::lireEnteteRef() { return lireEntete(true); }

uint16_t Lecteur::lireEnteteModif() { return lireEntete(false); }

// Walks the header once for both files, with `reference` choosing the expected name, the messages,
// the failure status and the checks. Fields are gathered in local variables and stored only after
// the last one has been read, so a failed header leaves referentiel_ unchanged. The modifications
// header is compared with referentiel_.version, so the reference header must have been read before
// it.
uint16_t Lecteur::lireEntete(bool reference) {
  namespace f = vod::format;
  const TextesEntete& t = reference ? textesReference : textesModifications;
  const uint16_t echec = reference ? vod::VOD_ERR_LECTURE : vod::VOD_ERR_ENTETE_MODIFICATIONS;
  const char* nomAttendu = reference ? f::NOM_REFERENTIEL : f::NOM_MODIFICATIONS;
  // Traces the text and returns the failure status of the header being read, so that each step
  // below can leave with a single statement.
  auto erreur = [&](const char* texte) {
    Trace::ecrire(MODULE_CHARGEMENT, "%s", texte);
    return echec;
  };
  // Only the presence of the byte is checked; its value is not compared with anything.
  auto separateur = [&] {
    unsigned char c;
    return lireOctets(&c, 1);
  };
  // A fixed field of `n` characters.
  auto champ = [&](std::size_t n, std::string& valeur) {
    valeur.assign(n, '\0');
    return lireOctets(valeur.data(), n);
  };

  if (std::fseek(fichier_, 0, SEEK_SET) != 0) return erreur(t.positionnementDebut);
  // The CRC is read here just to move past it; its value is dropped, and lireCRC is the method
  // that interprets it.
  std::string crc;
  if (!champ(f::TAILLE_CRC, crc)) return erreur(t.crc);
  if (!separateur()) return erreur(t.separateur);

  // The name is read as a word: white space skipped, then up to the next white-space byte.
  int c;
  // fgetc returns the byte as a non-negative int, which is what isspace requires; EOF is tested
  // first and so never reaches it.
  do c = std::fgetc(fichier_); while (c != EOF && std::isspace(c));
  if (c == EOF) return erreur(t.lectureNom);
  std::string nom;
  // The bound lets in one character more than TAILLE_NOM_FICHIER and then stops, so a file with no
  // white space cannot make the name grow without limit.
  while (c != EOF && !std::isspace(c) && nom.size() <= f::TAILLE_NOM_FICHIER) {
    nom += static_cast<char>(c);
    c = std::fgetc(fichier_);
  }
  // The byte that ended the name is the separator expected next. Without putting it back,
  // separateur() would swallow the first character of the version and shift the fields that
  // follow.
  if (c != EOF) std::ungetc(c, fichier_);
  if (nom != nomAttendu) return erreur(t.nomIncorrect);

  std::string version, versionBase, date, versionMinimale, revision, variante;
  if (!separateur()) return erreur(t.separateur);
  if (!champ(f::TAILLE_VERSION, version)) return erreur(t.version);
  if (reference && !codeValide(version)) return erreur(t.versionInvalide);
  // Modifications apply to one version of the referential only, so the text must be identical.
  // This case has its own status, distinct from the one for a malformed header, and traces both
  // versions.
  if (!reference && version != referentiel_.version) {
    Trace::ecrire(MODULE_CHARGEMENT,
                  "ERREUR : numero de version du referentiel, lu dans le fichier de "
                  "modifications, different de celui du referentiel");
    Trace::ecrire(MODULE_CHARGEMENT, "Numero de version lu dans le fichier de modifications : %s",
                  version.c_str());
    Trace::ecrire(MODULE_CHARGEMENT, "Numero de version du Referentiel : %s",
                  referentiel_.version.c_str());
    return vod::VOD_ERR_VERSION_MODIFICATIONS;
  }
  if (!separateur()) return erreur(t.separateur);
  if (!champ(f::TAILLE_VERSION_BASE, versionBase)) return erreur(t.versionBase);
  if (reference && !codeValide(versionBase)) return erreur(t.versionBaseInvalide);
  if (!separateur()) return erreur(t.separateur);
  // Only a cut date fails: its digits are not tested.
  if (!champ(f::TAILLE_DATE, date)) return erreur(t.date);
  if (!separateur()) return erreur(t.separateur);
  if (!champ(f::TAILLE_VERSION_MINIMALE, versionMinimale)) return erreur(t.versionMinimale);
  if (reference && !codeValide(versionMinimale)) return erreur(t.versionMinimaleInvalide);
  if (!separateur()) return erreur(t.separateur);
  if (!champ(f::TAILLE_REVISION, revision)) return erreur(t.revision);
  if (!separateur()) return erreur(t.separateur);
  if (!champ(f::TAILLE_VARIANTE, variante)) return erreur(t.variante);
  if (reference && !codeValide(variante)) return erreur(t.varianteInvalide);
  if (!separateur()) return erreur(t.separateur);
  std::optional<std::string> commentaire;
  // The comment has no fixed width: it runs up to FIN_COMMENTAIRE, which is consumed. An empty one
  // leaves the optional without a value.
  if (lireChaineVariable(commentaire, f::FIN_COMMENTAIRE) != vod::VOD_OK)
    return erreur(t.commentaire);
  // Line feed and 0x1A.
  if (std::fseek(fichier_, 2, SEEK_CUR) != 0) return erreur(t.positionnementFin);

  // Base 10 is explicit, so leading zeros do not mean octal: "010" gives 10. Text that does not
  // start with a number gives 0 without an error.
  referentiel_.revision = std::strtoul(revision.c_str(), nullptr, 10);
  // Revision and variant are taken from both headers, so reading the modifications header replaces
  // those of the reference one.
  referentiel_.variante = variante;
  if (reference) {
    referentiel_.version = version;
    referentiel_.versionBaseCCAM = versionBase;
    referentiel_.versionMinimale = versionMinimale;
    referentiel_.commentaire = commentaire;
  } else {
    unsigned annee = 0, mois = 0, jour = 0;
    // The widths cut eight digits into four for the year, two for the month and two for the day. A
    // part that cannot be converted keeps its initial 0, as the date is not validated on reading.
    std::sscanf(date.c_str(), "%4u%2u%2u", &annee, &mois, &jour);
    referentiel_.dateDerniereModification =
        Date(static_cast<unsigned short>(annee), static_cast<unsigned char>(mois),
             static_cast<unsigned char>(jour));
    // A comment held is first emptied, then replaced by the one read when there is one.
    if (referentiel_.commentaire) referentiel_.commentaire = std::string();
    if (commentaire) referentiel_.commentaire = commentaire;
  }
  return vod::VOD_OK;
}

// Can be called in the middle of other reads, since the position is saved first and put back
// afterwards. `version` is NUL ended only when the status is VOD_OK.
uint16_t Lecteur::lireVersion(char version[5]) {
  const long position = std::ftell(fichier_);
  if (position < 0 || std::fseek(fichier_, vod::format::POSITION_VERSION, SEEK_SET) != 0 ||
      !lireOctets(version, vod::format::TAILLE_VERSION)) {
    // The position is restored on failure too, provided it was known to begin with.
    if (position >= 0) std::fseek(fichier_, position, SEEK_SET);
    return vod::VOD_ERR_LECTURE;
  }
  version[vod::format::TAILLE_VERSION] = '\0';
  // A position that cannot be restored is reported as an error even though the version was read,
  // because the caller's next read would start in the wrong place.
  return std::fseek(fichier_, position, SEEK_SET) == 0 ? vod::VOD_OK : vod::VOD_ERR_LECTURE;
}

// Reads the identifier, the row count and the data size, then notes where the rows begin. The size
// and start are also kept in the object for tableSuivante. The size is not compared with the file
// here; tableSuivante does that when it skips the rows.
uint16_t Lecteur::lireEnteteTable(char identifiant[4], uint32_t& nombreLignes, long& debutDonnees) {
  Trace::debut(MODULE_CHARGEMENT, "Lecteur::lireEnteteTable");
  auto sortie = [](uint16_t statut) {
    Trace::fin(MODULE_CHARGEMENT, "Code retour Lecteur::lireEnteteTable : 0x%04X", statut);
    return statut;
  };
  // fread is called directly because the number of bytes obtained matters: none at the end of the
  // file is the normal end of the tables, one or two is a cut identifier.
  const std::size_t lus = std::fread(identifiant, 1, vod::format::TAILLE_IDENTIFIANT, fichier_);
  // Ended at the bytes really read, so the array is a valid string for the traces even after a
  // short read.
  identifiant[lus] = '\0';
  if (lus == 0 && std::feof(fichier_)) {
    Trace::ecrire(MODULE_CHARGEMENT, "Fin de fichier");
    Trace::fin(MODULE_CHARGEMENT, "Code retour Lecteur::lireEnteteTable : EOF");
    return vod::VOD_FIN_FICHIER;
  }
  if (lus != vod::format::TAILLE_IDENTIFIANT) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR: probleme de lecture de l'identifiant");
    return sortie(vod::VOD_ERR_LECTURE);
  }
  for (std::size_t i = 0; i < lus; ++i) {
    if (identifiant[i] < '0' || identifiant[i] > '9') {
      Trace::ecrire(MODULE_CHARGEMENT,
                    "ERREUR: Identifiant de table non numerique, identifiant = %s", identifiant);
      return sortie(vod::VOD_ERR_LECTURE);
    }
  }
  Trace::ecrire(MODULE_CHARGEMENT, "Identifiant = %s", identifiant);
  uint8_t quatre[4];
  if (!lireOctets(quatre, 4)) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR: probleme de lecture du nombre de lignes");
    return sortie(vod::VOD_ERR_LECTURE);
  }
  nombreLignes = thelvane::octets::lire_u32(quatre);
  Trace::ecrire(MODULE_CHARGEMENT, "Nombre de lignes = %lu", static_cast<unsigned long>(nombreLignes));
  if (!lireOctets(quatre, 4)) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR: probleme de lecture de la taille de la table");
    return sortie(vod::VOD_ERR_LECTURE);
  }
  tailleDonnees_ = thelvane::octets::lire_u32(quatre);
  debutDonnees_ = std::ftell(fichier_);
  debutDonnees = debutDonnees_;
  Trace::ecrire(MODULE_CHARGEMENT, "Taille de la table = %lu, offset des données = %ld"_w1252.c_str(),
                static_cast<unsigned long>(tailleDonnees_), debutDonnees_);
  return sortie(vod::VOD_OK);
}

// The target is computed from the last header and not from the current position, so it is the same
// however many fields of the table were read. Data starting at 200 with a size of 50 leads to 250.
uint16_t Lecteur::tableSuivante() {
  // The data size may not take the reader past the end of the file.
  if (std::fseek(fichier_, 0, SEEK_END) != 0) return vod::VOD_ERR_LECTURE;
  const long fin = std::ftell(fichier_);
  const long suivante = debutDonnees_ + static_cast<long>(tailleDonnees_);
  // The comparison is needed because fseek can succeed beyond the end of a file. Landing exactly
  // on the end is accepted: it is the last table, and the next lireEnteteTable then reports the
  // end of the file.
  if (fin < 0 || suivante > fin || std::fseek(fichier_, suivante, SEEK_SET) != 0)
    return vod::VOD_ERR_LECTURE;
  return vod::VOD_OK;
}

// The start of the field is noted before reading, as in the other field readers, so that
// positionChamp() still points at it after a failure. A width of 0 reads nothing and succeeds with
// an empty text.
uint16_t Lecteur::lireChaineFixe(char* texte, std::size_t largeur) {
  positionChamp_ = std::ftell(fichier_);
  const std::size_t lus = std::fread(texte, 1, largeur, fichier_);
  texte[lus] = '\0';
  if (lus == largeur) return vod::VOD_OK;
  return lus == 0 && largeur > 0 && std::feof(fichier_) ? vod::VOD_FIN_FICHIER : vod::VOD_ERR_LECTURE;
}

// The terminator is consumed but not stored, which leaves the file at the next field. Reaching the
// end of the file first is an error, and the characters gathered so far are dropped.
uint16_t Lecteur::lireChaineVariable(std::optional<std::string>& texte, char terminateur) {
  positionChamp_ = std::ftell(fichier_);
  std::string lu;
  for (;;) {
    const int c = std::fgetc(fichier_);
    if (c == EOF) return vod::VOD_ERR_LECTURE;
    // The cast matters for terminators above 0x7F: fgetc gives 233 for 0xE9, while a signed char
    // holds -23. EOF has to be tested before it, since the cast could make it look like the byte
    // 0xFF.
    if (static_cast<char>(c) == terminateur) break;
    lu += static_cast<char>(c);
  }
  if (!lu.empty()) texte = std::move(lu);
  return vod::VOD_OK;
}

uint16_t Lecteur::lireUnsignedChar(unsigned char& valeur) {
  positionChamp_ = std::ftell(fichier_);
  return lireOctets(&valeur, 1) ? vod::VOD_OK : vod::VOD_ERR_LECTURE;
}

uint16_t Lecteur::lireUnsignedShort(uint16_t& valeur) {
  positionChamp_ = std::ftell(fichier_);
  uint8_t o[2];
  if (!lireOctets(o, 2)) return vod::VOD_ERR_LECTURE;
  valeur = thelvane::octets::lire_u16(o);
  return vod::VOD_OK;
}

// Same two bytes as the unsigned reader, taken as two's complement: 65534 becomes -2. The caller's
// value is left alone on failure.
uint16_t Lecteur::lireSignedShort(int16_t& valeur) {
  uint16_t v;
  const uint16_t statut = lireUnsignedShort(v);
  if (statut == vod::VOD_OK) valeur = static_cast<int16_t>(v);
  return statut;
}

uint16_t Lecteur::lireUnsignedLong(uint32_t& valeur) {
  positionChamp_ = std::ftell(fichier_);
  uint8_t o[4];
  if (!lireOctets(o, 4)) return vod::VOD_ERR_LECTURE;
  valeur = thelvane::octets::lire_u32(o);
  return vod::VOD_OK;
}

// Built on the unsigned reader in the same way, so 0xFFFFFFFF gives -1.
uint16_t Lecteur::lireSignedLong(int32_t& valeur) {
  uint32_t v;
  const uint16_t statut = lireUnsignedLong(v);
  if (statut == vod::VOD_OK) valeur = static_cast<int32_t>(v);
  return statut;
}

uint16_t Lecteur::lireDouble(double& valeur) {
  positionChamp_ = std::ftell(fichier_);
  uint8_t o[vod::format::TAILLE_DOUBLE];
  if (!lireOctets(o, sizeof o)) return vod::VOD_ERR_LECTURE;
  // The status of the decoding is returned as is, so a failure here can also come from eight bytes
  // that were read but not accepted.
  return vod::decoderDouble(o, valeur);
}

// Two bytes for the year, then one each for month and day. The parts are passed to Date without a
// range check here.
uint16_t Lecteur::lireDate(Date& valeur) {
  positionChamp_ = std::ftell(fichier_);
  uint8_t o[vod::format::TAILLE_DATE_BINAIRE];
  if (!lireOctets(o, sizeof o)) return vod::VOD_ERR_LECTURE;
  valeur = Date(thelvane::octets::lire_u16(o), o[2], o[3]);
  return vod::VOD_OK;
}

// Stops at a NUL or at `largeur`, whichever comes first, so the field may be unterminated. "  A"
// counts as filled in, three spaces do not.
bool Lecteur::codeRenseigne(const char* texte, std::size_t largeur) {
  for (std::size_t i = 0; i < largeur && texte[i] != '\0'; ++i)
    if (texte[i] != ' ') return true;
  return false;
}

// Digits and capitals first, then spaces only up to the full width: "AB " passes, "A B" and "ab "
// do not. A field of spaces passes as well, so a mandatory code also needs codeRenseigne.
bool Lecteur::controlerCode(const char* texte, std::size_t largeur) {
  std::size_t i = 0;
  while (i < largeur && ((texte[i] >= '0' && texte[i] <= '9') || (texte[i] >= 'A' && texte[i] <= 'Z')))
    ++i;
  for (; i < largeur; ++i)
    if (texte[i] != ' ') return false;
  return true;
}

bool Lecteur::controlerBooleen(char c) { return c == 'O' || c == 'N'; }

// A NaN is refused as well, since any comparison with it is false; zero passes.
bool Lecteur::controlerCoefficient(double valeur) { return valeur >= 0; }

// Both tests count: lireChaineVariable leaves an empty text absent, but lireEntete can store a
// comment that is present and empty.
bool Lecteur::chaineVarRenseigne(const std::optional<std::string>& texte) {
  return texte.has_value() && !texte->empty();
}

uint64_t Lecteur::tailleFichier() {
  // Measured once: the file is only read while a Lecteur lives, and moving to its end and back
  // would drop the read buffer at every row.
  if (tailleFichier_) return *tailleFichier_;
  // Failures return 0 without being remembered, so a later call measures again.
  const long ici = std::ftell(fichier_);
  if (ici < 0 || std::fseek(fichier_, 0, SEEK_END) != 0) return 0;
  const long fin = std::ftell(fichier_);
  // The move back comes first in the condition, so it is made even when the measure itself failed.
  if (std::fseek(fichier_, ici, SEEK_SET) != 0 || fin < 0) return 0;
  tailleFichier_ = static_cast<uint64_t>(fin);
  return *tailleFichier_;
}

uint64_t Lecteur::octetsRestants() {
  const long ici = std::ftell(fichier_);
  const uint64_t taille = tailleFichier();
  // A position at or past the end gives 0, without which the unsigned subtraction would wrap to a
  // huge count. At 90 in a file of 100 bytes the answer is 10.
  return ici < 0 || static_cast<uint64_t>(ici) >= taille ? 0 : taille - static_cast<uint64_t>(ici);
}
