// Binary table files: the open-file table, opening with the name and protection checks, the
// table search, the typed readers and writers, and closing with the CRC or the signature.
// Byte layout: fichier_binaire_format.h.
//
// Every length, count and offset read from a file is checked against the bytes really there
// before it is used: a broken file gives a status, never a read past its end or an allocation
// larger than the file.
#include "fichier_binaire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "allocation.h"
#include "fichier_binaire_format.h"
#include "octets.h"
#include "racine_systeme.h"
#include "signature_fichier.h"
#include "statuts.h"
#include "trace_front.h"

// Reads and writes files of named tables through file numbers: opening or creating a file fills a
// slot in a process-wide table, and the other public functions find their record from that number.
// When reading, opening checks the header name and the protection, then leaves the stream on the
// first table; a search or a header read moves it to a table's data, which the typed readers
// consume in order. When writing, a table header goes out with an empty size field, the typed
// writers count their bytes, and the size is filled in afterwards. Closing completes that size
// before it stamps the protection.
const char CRC16_FICTIF[5] = "0000";

namespace {

namespace fmt = thelvane::fichier_binaire_format;
namespace lc = thelvane::longueur_codee;
namespace oc = thelvane::octets;
using mc::Statut;

constexpr int MODULE_FICHIERS = 7;
constexpr int NIVEAU_INFO = 1;
constexpr int NIVEAU_DEBUG = 2;
constexpr int NIVEAU_ERREUR = 5;
constexpr std::size_t NOMBRE_FICHIERS = 100;
// Large enough that a big file takes few reads; calculer_crc falls back to 1 KB when this much
// memory cannot be had.
constexpr std::size_t TAILLE_BLOC_CRC = 256 * 1024;
constexpr uint32_t PIECE_UNICODE = 65535;

// The do/while makes the macro a single statement, so it can follow an unbraced if. The arguments
// are evaluated only when tracing is on, so they must have no side effects the code relies on.
#define TRACE_FICHIER(niveau, ...)                                              \
  do {                                                                          \
    if (bActivationTrace) MC_TraceEcrire(mc::kCategorie, MODULE_FICHIERS, niveau, __VA_ARGS__); \
  } while (0)

// One open file. The slot in EtatFichiersBinaires owns the record, and the record owns its stream;
// the functions of this module only borrow pointers to it, which die when liberer empties the
// slot.
struct FichierBinaireOuvert {
  std::string pcRepertoire;
  std::string pcNomFichier;
  uint16_t usTypeControle = 0;
  // Not null for a record that sits in a slot, because the record is stored only after a
  // successful open; liberer clears it just before closing.
  FILE* fichier = nullptr;
  // Reading: the file length taken at opening. Writing: bytes written since the last table
  // header.
  uint64_t ulOctets = 0;
  bool bLecture = false;
  bool bEcriture = false;
  uint64_t debut_tables = 0;  // offset of the first table, just after CR LF 0x1A

  // Closes a stream that liberer has not taken over, such as one still open when the process ends.
  // Only the stream is closed here: no table size, CRC or signature is written on this path.
  ~FichierBinaireOuvert() {
    if (fichier != nullptr) std::fclose(fichier);
  }
};

// The module's process-wide state: the open-file table and the size field of the table being
// written (0: none pending). One file at a time is written. The pending size field remembers
// the file it lies in, and is forgotten when that file is closed: a stale offset is never
// written into another file.
struct EtatFichiersBinaires {
  // Slot i holds file number i + 1, so number 0 is free to mean "no file".
  std::array<std::unique_ptr<FichierBinaireOuvert>, NOMBRE_FICHIERS> fichiers;
  // Absolute offset in the file. Zero can stand for "none" because a size field comes after the
  // start of a table header and so never lies at offset 0.
  uint64_t lPositionTailleTable = 0;
  // Not cleared once the size is written, so it means something only while lPositionTailleTable is
  // not zero.
  uint16_t usFichierTailleTable = 0;
};

EtatFichiersBinaires& etat() {
  // Built on the first call, so it is ready whatever the initialisation order of other static
  // objects.
  static EtatFichiersBinaires e;
  return e;
}

// Turns a file number into its record. The pointer is borrowed and stays valid until the file is
// released; on an error status the caller must not use it.
Statut usRechercherFichier(uint16_t numero, FichierBinaireOuvert*& fichier) {
  // Zero has to be refused before the subtraction below, which would otherwise index far outside
  // the array.
  if (numero < 1 || numero > NOMBRE_FICHIERS) {
    TRACE_FICHIER(NIVEAU_ERREUR, "usRechercherFichier >> IN : numero de fichier invalide");
    return mc::MC_ERR_NUMERO;
  }
  fichier = etat().fichiers[numero - 1].get();
  if (fichier == nullptr) {
    TRACE_FICHIER(NIVEAU_ERREUR, "usRechercherFichier : fichier non reserve");
    return mc::MC_ERR_NUMERO;
  }
  return mc::MC_OK;
}

// The lowest free slot, or NOMBRE_FICHIERS when all are taken.
std::size_t premier_numero_libre() {
  auto& fichiers = etat().fichiers;
  // Released numbers are handed out again: with files 1 and 2 open, closing 1 makes the next
  // opening return 1. A caller must therefore drop a number once it has released it.
  for (std::size_t i = 0; i < fichiers.size(); ++i)
    if (!fichiers[i]) return i;
  return NOMBRE_FICHIERS;
}

// Switching between reading and writing on an update stream needs a positioning in between.
void preparer(const FichierBinaireOuvert& f) {
  // Only files being written have an update stream; those opened for reading never switch
  // direction. A move of 0 from the current position satisfies the C library without changing
  // where the next byte goes.
  if (f.bEcriture) std::fseek(f.fichier, 0, SEEK_CUR);
}

// The length as the system sees it. Bytes still in the stream's buffer are unknown to fstat, so a
// file being written is flushed first.
std::optional<uint64_t> longueur_physique(const FichierBinaireOuvert& f) {
  if (f.bEcriture && std::fflush(f.fichier) != 0) return std::nullopt;
  struct stat st {};
  if (::fstat(::fileno(f.fichier), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// The logical position: it takes the stream's buffering into account, so it is the offset of the
// next byte read or written.
std::optional<uint64_t> position(const FichierBinaireOuvert& f) {
  const off_t p = ::ftello(f.fichier);
  if (p < 0) return std::nullopt;
  return static_cast<uint64_t>(p);
}

// Seeking past the end is not an error for fseeko, so callers that take an offset from outside
// compare it with the file length first.
bool aller_a(const FichierBinaireOuvert& f, uint64_t offset) {
  return ::fseeko(f.fichier, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// The end of the data: the file length for kind 1, the length less the signature for every
// other kind. A file being written has no signature yet.
uint64_t fin_des_donnees(const FichierBinaireOuvert& f, uint64_t longueur) {
  if (f.usTypeControle == TYPE_CONTROLE_CRC || f.bEcriture) return longueur;
  // A file no longer than a signature holds no data. The comparison also keeps the unsigned
  // subtraction from wrapping to a huge end offset.
  return longueur > fmt::TAILLE_SIGNATURE ? longueur - fmt::TAILLE_SIGNATURE : 0;
}

// Reads exactly n bytes or fails. After a short read the destination may be partly filled and the
// stream has moved on, so the caller must not go on as if nothing had been read.
Statut lire_octets(const FichierBinaireOuvert& f, void* destination, std::size_t n) {
  preparer(f);
  // With n at 0 fread is not called, which lets callers pass a null destination for an empty
  // field.
  const std::size_t lus = n == 0 ? 0 : std::fread(destination, 1, n, f.fichier);
  if (lus != n) {
    TRACE_FICHIER(NIVEAU_ERREUR, "MC_usLireChampFixe : Fin de fichier lu %d a liree %d usCr %d",
                  static_cast<int>(lus), static_cast<int>(n), mc::MC_ERR_LECTURE_FICHIER);
    return mc::MC_ERR_LECTURE_FICHIER;
  }
  return mc::MC_OK;
}

// The path taken by the typed writers, and the reason the table size comes out right: bytes
// written around it are not counted in ulOctets.
Statut ecrire_octets(FichierBinaireOuvert& f, const void* source, std::size_t n) {
  preparer(f);
  if (n != 0 && std::fwrite(source, 1, n, f.fichier) != n) return mc::MC_ERR_FICHIER;
  f.ulOctets += n;
  return mc::MC_OK;
}

// The file for a writer: created for writing, else 0xF811.
Statut fichier_en_ecriture(uint16_t numero, FichierBinaireOuvert*& f) {
  // The number is checked before the mode, so an unknown number gives MC_ERR_NUMERO and a file
  // open for reading gives MC_ERR_TYPE_ZONE.
  if (Statut st = usRechercherFichier(numero, f); st != mc::MC_OK) return st;
  return f->bEcriture ? mc::MC_OK : mc::MC_ERR_TYPE_ZONE;
}

template <std::size_t N>
Statut ecrire_valeur(uint16_t numero, const std::array<uint8_t, N>& octets) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = fichier_en_ecriture(numero, f); st != mc::MC_OK) return st;
  return ecrire_octets(*f, octets.data(), N);
}

template <std::size_t N>
Statut lire_valeur(uint16_t numero, std::array<uint8_t, N>& octets) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(numero, f); st != mc::MC_OK) return st;
  return lire_octets(*f, octets.data(), N);
}

// Reads N bytes and hands them to `conversion` for *sortie.
template <std::size_t N, typename T, typename Conversion>
Statut lire_converti(uint16_t numero, T* sortie, Conversion conversion) {
  // Tested before the file number, so a null output with a bad number gives MC_ERR_PARAMETRE and
  // no byte is consumed.
  if (sortie == nullptr) return mc::MC_ERR_PARAMETRE;
  std::array<uint8_t, N> octets{};
  const Statut st = lire_valeur(numero, octets);
  // On a failed read *sortie keeps its earlier value.
  if (st == mc::MC_OK) *sortie = conversion(octets.data());
  return st;
}

// Copies `texte` without its trailing blanks into `destination` (room for texte.size() + 1).
void copier_sans_blancs(std::string_view texte, char* destination) {
  const auto fin = texte.find_last_not_of(' ');
  // For "ABC  " the last non-blank is at index 2, so 3 characters are copied. A text that is empty
  // or all blanks gives npos, hence an empty string.
  const std::size_t n = fin == std::string_view::npos ? 0 : fin + 1;
  std::memcpy(destination, texte.data(), n);
  destination[n] = '\0';
}

// Reads the text header from offset 5 into `entete` and notes where the first table begins.
// The separators are not checked; a comment longer than the record's room is cut there.
Statut lire_entete_fichier(FichierBinaireOuvert& f, EnteteFichierBinaire& entete) {
  // Whatever the copies below do not fill stays zero, including the rest of szLibelle after a
  // short comment.
  std::memset(&entete, 0, sizeof entete);
  if (!aller_a(f, fmt::OFFSET_NOM)) {
    TRACE_FICHIER(NIVEAU_ERREUR, "usRechercherFichier : probleme de positionnement en debut de fichier");
    return mc::MC_ERR_FICHIER;
  }
  // The order is that of the fields in the file and must match LARGEURS_ENTETE: entry i receives a
  // field of width i.
  char* champs[] = {entete.szNomFichier, entete.szVersion,         entete.szTailleRuntime,
                    entete.szDate,       entete.szVersionMinimale, entete.szReserve2,
                    entete.szReserve3};
  for (std::size_t i = 0; i < fmt::LARGEURS_ENTETE.size(); ++i) {
    // Holds a field and the separator after it, so no width in LARGEURS_ENTETE may exceed 12.
    std::array<char, 13> champ{};
    const std::size_t largeur = fmt::LARGEURS_ENTETE[i];
    // The extra byte is the separator; reading it here leaves the stream on the first byte of the
    // next field.
    if (Statut st = lire_octets(f, champ.data(), largeur + 1); st != mc::MC_OK) return st;
    std::string_view texte(champ.data(), largeur);
    if (i == 0) {
      // Only the name is cut at a zero byte and stripped of its padding, because initialiser
      // compares it with the requested name. The other fields keep their full width, blanks
      // included.
      texte = texte.substr(0, texte.find('\0'));
      copier_sans_blancs(texte, champs[i]);
    } else {
      std::memcpy(champs[i], texte.data(), largeur);
    }
  }
  std::size_t n = 0;
  for (;;) {
    // The comment has no stored length, so it is read byte by byte until the first byte of the end
    // mark. Reaching the end of the file first is a read error.
    const int c = std::getc(f.fichier);
    if (c == EOF) {
      TRACE_FICHIER(NIVEAU_ERREUR, "MC_usLireChampFixe : Fin de fichier lu %d a liree %d usCr %d", 0,
                    1, mc::MC_ERR_LECTURE_FICHIER);
      return mc::MC_ERR_LECTURE_FICHIER;
    }
    if (c == fmt::FIN_ENTETE[0]) break;
    // Characters beyond the record's room are still consumed, otherwise the stream would never
    // reach the end mark.
    if (n < fmt::LIBELLE_MAX) entete.szLibelle[n++] = static_cast<char>(c);
  }
  // The two remaining bytes of the end mark are read over so that the position taken next is that
  // of the first table.
  std::array<uint8_t, 2> fin{};
  if (std::fread(fin.data(), 1, fin.size(), f.fichier) != fin.size()) {
    TRACE_FICHIER(NIVEAU_ERREUR, "usLireEnteteFichierBinaire : en fin d'entete");
    return mc::MC_ERR_LECTURE_FICHIER;
  }
  const auto p = position(f);
  if (!p) return mc::MC_ERR_FICHIER;
  f.debut_tables = *p;
  return mc::MC_OK;
}

// CRC of the bytes from offset 4 to the end, read in blocks of 256 KB (past the stream's own
// buffer, straight into the block).
Statut calculer_crc(FichierBinaireOuvert& f, uint16_t& crc) {
  // Used both for checking and for stamping, so the two cover the same bytes. The first four are
  // left out because they hold the digits of the CRC itself. The stream ends at the end of the
  // file, and the caller must reposition it.
  TRACE_FICHIER(NIVEAU_DEBUG, "usCalculerCRC >> IN");
  Statut st = mc::MC_OK;
  fmt::Crc16 calcul;
  preparer(f);
  if (!aller_a(f, fmt::TAILLE_PROTECTION)) {
    st = mc::MC_ERR_FICHIER;
  } else {
    // Without memory for the large block, a small one on the stack does the same work.
    std::array<uint8_t, 1024> petit;
    std::unique_ptr<uint8_t[]> grand(new (std::nothrow) uint8_t[TAILLE_BLOC_CRC]);
    uint8_t* bloc = grand ? grand.get() : petit.data();
    const std::size_t taille = grand ? TAILLE_BLOC_CRC : petit.size();
    std::size_t lus = 0;
    // The CRC is accumulated over the blocks, so the block size does not change the result. A 600
    // KB file, 614396 bytes after the first four, is read as 262144, 262144 and 90108 bytes.
    while ((lus = std::fread(bloc, 1, taille, f.fichier)) > 0)
      calcul.ajouter(std::span<const uint8_t>(bloc, lus));
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // Without this test the CRC of a partly read file would pass for a full one.
    if (std::ferror(f.fichier)) st = mc::MC_ERR_FICHIER;
  }
  // Set even when the reading failed; both callers look at the status before using it.
  crc = calcul.valeur();
  TRACE_FICHIER(NIVEAU_DEBUG, "usCalculerCRC << OUT : Code retour = 0x%04x", st);
  return st;
}

// Exactly four digits, in either case, fill the 16 bits. Any other character, a blank included,
// gives no value.
std::optional<uint16_t> hexadecimal(const std::array<char, 4>& chiffres) {
  uint16_t v = 0;
  for (char c : chiffres) {
    int n;
    if (c >= '0' && c <= '9') n = c - '0';
    else if (c >= 'A' && c <= 'F') n = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') n = c - 'a' + 10;
    else return std::nullopt;
    // Each digit pushes the earlier ones up by four bits: "1A2F" goes through 0x1, 0x1A, 0x1A2 and
    // 0x1A2F.
    v = static_cast<uint16_t>((v << 4) | n);
  }
  return v;
}

// The stored digits are read first, then the CRC is computed from the rest of the file. The stream
// is left at the end.
Statut verifier_crc(FichierBinaireOuvert& f) {
  std::array<char, 4> chiffres{};
  if (!aller_a(f, 0)) return mc::MC_ERR_FICHIER;
  if (Statut st = lire_octets(f, chiffres.data(), chiffres.size()); st != mc::MC_OK) return st;
  uint16_t crc = 0;
  if (Statut st = calculer_crc(f, crc); st != mc::MC_OK) return st;
  const auto lu = hexadecimal(chiffres);
  // Digits that are not hexadecimal count as a failed check, the same status as a CRC that
  // differs.
  return lu && *lu == crc ? mc::MC_OK : mc::MC_ERR_CONTROLE_FICHIER;
}

// Record, number and path common to opening and creating. On success the record is stored in
// its slot and *pusNumero set.
Statut reserver_fichier(const char* repertoire, const char* nom, uint16_t* pusNumero,
                        std::unique_ptr<FichierBinaireOuvert>& fichier, std::string& chemin) {
  // This only picks the slot. It stays empty until the caller has opened the file and moved the
  // record in, so a failed open has nothing to undo except the number.
  const std::size_t slot = premier_numero_libre();
  if (slot == NOMBRE_FICHIERS) {
    TRACE_FICHIER(NIVEAU_ERREUR, "plus de fichier disponible.");
    *pusNumero = 0;
    return mc::MC_ERR_PLUS_DE_FICHIER;
  }
  fichier.reset(new (std::nothrow) FichierBinaireOuvert);
  if (!fichier) {
    *pusNumero = 0;
    return mc::MC_ERR_MEMOIRE;
  }
  // The record keeps both names as the caller gave them; only the path used for opening goes
  // through chemin_systeme.
  fichier->pcRepertoire = repertoire;
  fichier->pcNomFichier = nom;
  chemin = thelvane::plateforme::chemin_systeme(std::string(repertoire) + "/" + nom);
  *pusNumero = static_cast<uint16_t>(slot + 1);
  return mc::MC_OK;
}

// Opens for reading in a fixed order: reserve, open, store the record, read the header, compare
// the name, check the protection, then go to the first table. The first step that fails gives the
// status.
Statut initialiser(const char* repertoire, const char* nom, uint16_t type, uint16_t* pusNumero,
                   EnteteFichierBinaire* entete) {
  // Null inputs and null outputs have separate statuses. Both tests come before *pusNumero is
  // first written.
  if (repertoire == nullptr || nom == nullptr) {
    TRACE_FICHIER(NIVEAU_ERREUR, "MC_usCreerFichierBinaire : Nom de repertoire ou nom de fichier nul.");
    return mc::MC_ERR_PARAMETRE;
  }
  if (pusNumero == nullptr || entete == nullptr) {
    TRACE_FICHIER(NIVEAU_ERREUR,
                  "MC_usCreerFichierBinaire : pointeur numero de fichier binaire ou pointeur entete du fichier nul.");
    return mc::MC_ERR_SORTIE_NULLE;
  }
  std::unique_ptr<FichierBinaireOuvert> fichier;
  std::string chemin;
  if (Statut st = reserver_fichier(repertoire, nom, pusNumero, fichier, chemin); st != mc::MC_OK)
    return st;
  fichier->bLecture = true;
  fichier->usTypeControle = type;
  TRACE_FICHIER(NIVEAU_INFO, "Ouverture du fichier %s", chemin.c_str());
  // The "e" flag closes the descriptor on exec, so programs started by this process do not inherit
  // the file.
  fichier->fichier = std::fopen(chemin.c_str(), "rbe");
  if (fichier->fichier == nullptr) {
    TRACE_FICHIER(NIVEAU_ERREUR, "MC_usCreerFichierBinaire : Probleme d'ouverture du fichier %s, %s",
                  chemin.c_str(), std::strerror(errno));
    *pusNumero = 0;
    return mc::MC_ERR_FICHIER;
  }
  // Taken before the move: ownership passes to the slot, but the record stays at the same address,
  // so the reference remains good.
  FichierBinaireOuvert& f = *fichier;
  // The record must be in its slot before the signature check, which is given only the file
  // number. From here on an error return leaves the file open and the number set.
  etat().fichiers[*pusNumero - 1] = std::move(fichier);
  const auto longueur = longueur_physique(f);
  if (!longueur) return mc::MC_ERR_FICHIER;
  f.ulOctets = *longueur;

  if (Statut st = lire_entete_fichier(f, *entete); st != mc::MC_OK) return st;
  // An exact, case-sensitive comparison. The header name has lost its padding by now, so a
  // requested name ending in blanks never matches.
  if (std::strcmp(entete->szNomFichier, nom) != 0) return mc::MC_ERR_NOM_FICHIER;
  // A kind that is neither of the two tested here gets no check beyond the name.
  if (type == TYPE_CONTROLE_CRC) {
    if (Statut st = verifier_crc(f); st != mc::MC_OK) return st;
  } else if (type == TYPE_CONTROLE_SIGNATURE) {
    // A signed file holds at least its text header and the signature.
    if (*longueur < f.debut_tables + fmt::TAILLE_SIGNATURE) return mc::MC_ERR_CONTROLE_FICHIER;
    // Whatever the reason for the failure, the caller sees one control status.
    if (MC_usVerifierSignatureFichier(*pusNumero) != mc::MC_OK) return mc::MC_ERR_CONTROLE_FICHIER;
  }
  // The checks have moved the stream, so it is put back where the first search or header read has
  // to start.
  return aller_a(f, f.debut_tables) ? mc::MC_OK : mc::MC_ERR_FICHIER;
}

// Builds the whole text header in memory and writes it in one go. The field order and widths are
// those lire_entete_fichier expects.
Statut ecrire_entete_fichier(FichierBinaireOuvert& f, const EnteteFichierBinaire& entete) {
  // Holds the place of the four protection characters; for the CRC kind, ecrire_crc overwrites
  // them when the file is closed.
  std::string texte(CRC16_FICTIF);
  texte += ' ';
  // The field may fill its array without a final zero, so its length is bounded by the array size.
  std::string nom(entete.szNomFichier, ::strnlen(entete.szNomFichier, sizeof entete.szNomFichier));
  // Pads a short name with blanks and cuts a longer one, so that the fields after it stay at fixed
  // offsets.
  nom.resize(fmt::LARGEURS_ENTETE[0], ' ');
  texte += nom;
  texte += ' ';
  const char* champs[] = {entete.szVersion, entete.szTailleRuntime, entete.szDate,
                          entete.szVersionMinimale, entete.szReserve2, entete.szReserve3};
  for (std::size_t i = 0; i < std::size(champs); ++i) {
    // Copies exactly the field's width, zero bytes included, without looking for a terminator;
    // each source array must be at least that wide.
    texte.append(champs[i], fmt::LARGEURS_ENTETE[i + 1]);
    texte += ' ';
  }
  // The comment is written without padding. It must not contain the first byte of the end mark,
  // since reading would stop there and take what follows for the end of the header.
  texte.append(entete.szLibelle, ::strnlen(entete.szLibelle, sizeof entete.szLibelle));
  texte.append(reinterpret_cast<const char*>(fmt::FIN_ENTETE.data()), fmt::FIN_ENTETE.size());
  if (std::fwrite(texte.data(), 1, texte.size(), f.fichier) != texte.size()) {
    TRACE_FICHIER(NIVEAU_ERREUR, "usRechercherFichier : probleme d'ecriture dans le fichier");
    return mc::MC_ERR_FICHIER;
  }
  // The header starts at offset 0 of an emptied file, so its length is also the offset of the
  // first table.
  f.debut_tables = texte.size();
  return mc::MC_OK;
}

// The counterpart of initialiser for writing. The record gets its stream first and its slot next,
// and the text header goes out last.
Statut creer(const char* repertoire, const char* nom, uint16_t type,
             const EnteteFichierBinaire* entete, uint16_t* pusNumero) {
  if (repertoire == nullptr || nom == nullptr || entete == nullptr) {
    TRACE_FICHIER(NIVEAU_ERREUR,
                  "MC_usCreerFichierBinaire : Nom de repertoire ou nom de fichier nul ou pointeur sur l'entete du fichier nul.");
    return mc::MC_ERR_PARAMETRE;
  }
  if (pusNumero == nullptr) {
    TRACE_FICHIER(NIVEAU_ERREUR, "MC_usCreerFichierBinaire : pointeur numero de fichier binaire nul.");
    return mc::MC_ERR_SORTIE_NULLE;
  }
  std::unique_ptr<FichierBinaireOuvert> fichier;
  std::string chemin;
  if (Statut st = reserver_fichier(repertoire, nom, pusNumero, fichier, chemin); st != mc::MC_OK)
    return st;
  fichier->bEcriture = true;
  fichier->usTypeControle = type;
  TRACE_FICHIER(NIVEAU_INFO, "Ouverture du fichier %s\n", chemin.c_str());
  // O_TRUNC discards the content of an existing file at once, even if a later step fails. Read
  // access is needed as well because calculer_crc reads the file back before closing.
  const int fd = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    fichier->fichier = ::fdopen(fd, "w+b");
    // Without a stream nothing else owns the descriptor, so it is closed by hand.
    if (fichier->fichier == nullptr) ::close(fd);
  }
  if (fichier->fichier == nullptr) {
    TRACE_FICHIER(NIVEAU_ERREUR, "MC_usCreerFichierBinaire : ERREUR : Probleme d'ouverture du fichier %s, %s",
                  chemin.c_str(), std::strerror(errno));
    *pusNumero = 0;
    return mc::MC_ERR_FICHIER;
  }
  FichierBinaireOuvert& f = *fichier;
  // If writing the header fails after this, the slot stays taken and the caller still has to
  // release the number.
  etat().fichiers[*pusNumero - 1] = std::move(fichier);
  return ecrire_entete_fichier(f, *entete);
}

// Keeps the normal end of the tables apart from a damaged header: rechercher_table goes back to
// the start on `fin` but stops on `erreur`.
enum class Lecture { lue, fin, erreur };

// Reads the table header at the current position and skips its column descriptors. `fin`:
// the header does not lie whole before the end of the data. A descriptor block or a data size
// that passes the end of the data is an error.
Lecture lire_entete_table(FichierBinaireOuvert& f, EnteteTable& entete) {
  // The stream must stand on the first byte of a header, because nothing in the bytes marks one.
  // On success it is left on the first data byte.
  const auto longueur = longueur_physique(f);
  const auto p = position(f);
  if (!longueur || !p) return Lecture::erreur;
  const uint64_t fin = fin_des_donnees(f, *longueur);
  // The first comparison protects the subtraction in the second from wrapping.
  if (*p >= fin || fin - *p < fmt::TAILLE_ENTETE_TABLE) return Lecture::fin;
  std::array<uint8_t, fmt::TAILLE_ENTETE_TABLE> octets{};
  preparer(f);
  if (std::fread(octets.data(), 1, octets.size(), f.fichier) != octets.size()) return Lecture::fin;
  std::memset(&entete, 0, sizeof entete);
  std::string_view nom(reinterpret_cast<const char*>(octets.data()), fmt::TAILLE_NOM_TABLE);
  // The stored name may fill its field without a zero, or be padded with zeros or blanks; each
  // form ends up as the same string.
  copier_sans_blancs(nom.substr(0, nom.find('\0')), entete.szNom);
  entete.ulTaille = oc::lire_u32(&octets[10]);
  entete.ulNombre = oc::lire_u32(&octets[14]);
  entete.ulReserve = oc::lire_u32(&octets[18]);
  entete.ucNbDescripteurs1 = octets[22];
  entete.ucNbDescripteurs2 = octets[23];
  entete.ucReserve = octets[24];
  // Both counts are single bytes, so there are at most 510 descriptors to skip.
  const uint64_t descripteurs =
      fmt::TAILLE_DESCRIPTEUR * (uint64_t{entete.ucNbDescripteurs1} + entete.ucNbDescripteurs2);
  const uint64_t donnees = *p + fmt::TAILLE_ENTETE_TABLE + descripteurs;
  // The size is compared with the room left, which avoids a sum and is valid only once donnees is
  // known not to pass the end. With the end at 1000 and the data at 900, a size of 100 is accepted
  // and 101 is an error.
  if (donnees > fin || entete.ulTaille > fin - donnees) return Lecture::erreur;
  return aller_a(f, donnees) ? Lecture::lue : Lecture::erreur;
}

// Searches from the current position to the end, then from the first table up to the starting
// point, so tables asked for in file order are found without going back. The starting point must
// be a table boundary, since the bytes there are taken as a header. On success `entete` describes
// the table found and the stream is on its data.
Statut rechercher_table(FichierBinaireOuvert& f, const char* nom, EnteteTable& entete) {
  const auto longueur = longueur_physique(f);
  const auto depart = position(f);
  if (!longueur || !depart) return mc::MC_ERR_LECTURE_FICHIER;
  const uint64_t fin = fin_des_donnees(f, *longueur);
  bool retour_au_debut = false;
  uint64_t p = *depart;
  for (;;) {
    // Stops after one full turn. With tables at 100, 300 and 500 and data ending at 700, a search
    // started at 500 for a missing name visits 500, goes back to 100, then 300, and gives up on
    // reaching 500 again.
    if (retour_au_debut && p >= *depart) return mc::MC_ERR_FIN;
    if (p >= fin) {
      // Reached when the search started at or beyond the end of the data: the whole file has then
      // been walked from its first table.
      if (retour_au_debut) return mc::MC_ERR_FIN;
      retour_au_debut = true;
      p = f.debut_tables;
      if (!aller_a(f, p)) return mc::MC_ERR_LECTURE_FICHIER;
      continue;
    }
    switch (lire_entete_table(f, entete)) {
      case Lecture::fin:
        // Leftover bytes too few for a header count as the end; the continue applies to the for
        // loop, whose next turn goes back to the start or gives up.
        p = fin;
        continue;
      case Lecture::erreur:
        return mc::MC_ERR_LECTURE_FICHIER;
      case Lecture::lue:
        break;
    }
    if (std::strcmp(entete.szNom, nom) == 0) return mc::MC_OK;
    const auto donnees = position(f);
    if (!donnees) return mc::MC_ERR_LECTURE_FICHIER;
    // Skips the data of a table with another name. Each turn advances by at least one header and
    // lire_entete_table has bounded the size, so the loop ends.
    p = *donnees + entete.ulTaille;
    if (!aller_a(f, p)) return mc::MC_ERR_LECTURE_FICHIER;
  }
}

// Goes back to the size field of the last table header, writes the bytes counted since, and
// returns to the end of the file. To be called after the last value of a table and before the next
// header.
Statut ecrire_taille(uint16_t numero) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(numero, f); st != mc::MC_OK) return st;
  if (!f->bEcriture) {
    TRACE_FICHIER(NIVEAU_ERREUR, "Le fichier n'est pas en ecriture");
    return mc::MC_ERR_TYPE_ZONE;
  }
  auto& e = etat();
  // Both conditions are needed: a size may be pending in another file, and usFichierTailleTable
  // may still name this file after its size has been written.
  if (e.lPositionTailleTable == 0 || e.usFichierTailleTable != numero) {
    TRACE_FICHIER(NIVEAU_ERREUR, "Pas d'entete de table de cree");
    return mc::MC_ERR_TYPE_ZONE;
  }
  std::array<uint8_t, 4> taille{};
  // The count covers the data only, not the header: a table holding a short, a long and a date
  // gets 2 + 4 + 4 = 10.
  oc::ecrire_u32(taille.data(), static_cast<uint32_t>(f->ulOctets));
  if (std::fflush(f->fichier) != 0 || !aller_a(*f, e.lPositionTailleTable)) {
    TRACE_FICHIER(NIVEAU_ERREUR, "Probleme de positionnement dans le fichier");
    return mc::MC_ERR_FICHIER;
  }
  if (std::fwrite(taille.data(), 1, taille.size(), f->fichier) != taille.size())
    return mc::MC_ERR_FICHIER;
  f->ulOctets = 0;
  // Nothing is pending any more, so a second call without a new table header is refused and cannot
  // overwrite the size with 0.
  e.lPositionTailleTable = 0;
  // Without the return to the end, the next table would overwrite the data just after the size
  // field.
  if (std::fseek(f->fichier, 0, SEEK_END) != 0) {
    TRACE_FICHIER(NIVEAU_ERREUR, "Probleme de positionnement dans le fichier");
    return mc::MC_ERR_FICHIER;
  }
  return mc::MC_OK;
}

// Must come after the last change to the content, since any byte altered later from offset 4 on
// would make the check at opening fail.
Statut ecrire_crc(FichierBinaireOuvert& f) {
  uint16_t crc = 0;
  if (Statut st = calculer_crc(f, crc); st != mc::MC_OK) return st;
  char chiffres[5];
  // Always four digits, with leading zeros: 0xA3 gives "00A3". The fifth character is the
  // terminator and is not written to the file.
  std::snprintf(chiffres, sizeof chiffres, "%04X", crc);
  preparer(f);
  if (!aller_a(f, 0) || std::fwrite(chiffres, 1, 4, f.fichier) != 4) return mc::MC_ERR_FICHIER;
  return mc::MC_OK;
}

// Completes and closes a file. Once the number is found valid, the stream is closed and the slot
// freed whatever goes wrong, so the number must not be used again even after an error.
Statut liberer(uint16_t numero, const char* cle_privee) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(numero, f); st != mc::MC_OK) return st;
  Statut st = mc::MC_OK;
  if (f->bEcriture) {
    auto& e = etat();
    // The pending size goes first because the CRC covers it; written later, it would change bytes
    // already summed.
    if (e.lPositionTailleTable != 0 && e.usFichierTailleTable == numero) st = ecrire_taille(numero);
    // Also forgets the field when writing it failed, before the number can be given to another
    // file.
    if (e.usFichierTailleTable == numero) e.lPositionTailleTable = 0;
    // No protection is written after an earlier failure, so an incomplete file does not get a
    // matching CRC.
    if (st == mc::MC_OK && f->usTypeControle == TYPE_CONTROLE_CRC) st = ecrire_crc(*f);
    if (st == mc::MC_OK && f->usTypeControle == TYPE_CONTROLE_SIGNATURE)
      st = MC_usEcrireSignatureFichier(numero, cle_privee);
  }
  TRACE_FICHIER(NIVEAU_INFO, "Fermeture du fichier");
  FILE* flux = f->fichier;
  // Cleared before closing so that the record's destructor does not close the same stream a second
  // time.
  f->fichier = nullptr;
  // fclose writes out what is still buffered, so a full disk may show up only here. An earlier
  // error keeps priority over this one.
  if (std::fclose(flux) != 0) {
    TRACE_FICHIER(NIVEAU_ERREUR, "Probleme lors de la fermeture du fichier: %s", std::strerror(errno));
    if (st == mc::MC_OK) st = mc::MC_ERR_FICHIER;
  }
  etat().fichiers[numero - 1].reset();
  return st;
}

}  // namespace

// Opens a file for reading. An error status does not always mean the file is closed: after a wrong
// name or a failed check the number is set and the slot is held, so the caller must still call
// MC_usLibererFichierBinaire. When no file could be opened, the number is 0.
uint16_t MC_usInitialiserFichierBinaire(const char* pcRepertoire, const char* pcNomFichier,
                                        uint16_t usTypeControle, uint16_t* pusNumFichierBinaire,
                                        EnteteFichierBinaire* psEntete) {
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usInitialiserFichierBinaire >> IN");
  const Statut st =
      initialiser(pcRepertoire, pcNomFichier, usTypeControle, pusNumFichierBinaire, psEntete);
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usInitialiserFichierBinaire << OUT : Code retour = 0x%04x", st);
  return st;
}

// Creates a file, replacing any existing one. The file is complete only after
// MC_usLibererFichierBinaire, which fills in the last table size and the protection.
uint16_t MC_usCreerFichierBinaire(const char* pcRepertoire, const char* pcNomFichier,
                                  uint16_t usTypeControle, const EnteteFichierBinaire* psEntete,
                                  uint16_t* pusNumFichierBinaire) {
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usCreerFichierBinaire >> IN");
  const Statut st =
      creer(pcRepertoire, pcNomFichier, usTypeControle, psEntete, pusNumFichierBinaire);
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usCreerFichierBinaire << OUT : Code retour = 0x%04x", st);
  return st;
}

// The key argument is passed on only for a written file of the signature kind; in other cases it
// plays no part.
uint16_t MC_usLibererFichierBinaire(uint16_t usNumFichierBinaire, const char* pcFichierClePrivee) {
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usLibererFichierBinaire >> IN");
  const Statut st = liberer(usNumFichierBinaire, pcFichierClePrivee);
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usLibererFichierBinaire << OUT : Code retour = 0x%04x", st);
  return st;
}

// The file number is checked before the pointers, and psEnteteTable may have been overwritten with
// other tables' headers when the name is not found.
uint16_t MC_usRechercherTable(uint16_t usNumFichierBinaire, const char* pcNomTable,
                              EnteteTable* psEnteteTable) {
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usRechercherTable >> IN");
  FichierBinaireOuvert* f = nullptr;
  Statut st = usRechercherFichier(usNumFichierBinaire, f);
  if (st == mc::MC_OK && (pcNomTable == nullptr || psEnteteTable == nullptr))
    st = mc::MC_ERR_PARAMETRE;
  if (st == mc::MC_OK) st = rechercher_table(*f, pcNomTable, *psEnteteTable);
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usRechercherTable << OUT : Code retour = 0x%04x", st);
  return st;
}

// Reads the header at the current position, for walking through tables without knowing their
// names. The end of the tables and a damaged header give the same status here.
uint16_t MC_usLireEnteteTable(uint16_t usNumFichierBinaire, EnteteTable* psEnteteTable) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (psEnteteTable == nullptr) return mc::MC_ERR_PARAMETRE;
  return lire_entete_table(*f, *psEnteteTable) == Lecture::lue ? mc::MC_OK
                                                               : mc::MC_ERR_LECTURE_FICHIER;
}

// Starts a table at the current position. Only one size field can be pending, so the size of the
// previous table must be written first; otherwise its place is lost and the field stays zero.
uint16_t MC_usEcrireEnteteTable(uint16_t usNumFichierBinaire, const EnteteTable* psEnteteTable) {
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usEcrireEnteteTable >> IN");
  FichierBinaireOuvert* f = nullptr;
  Statut st = usRechercherFichier(usNumFichierBinaire, f);
  if (st == mc::MC_OK && !f->bEcriture) {
    TRACE_FICHIER(NIVEAU_ERREUR, "Le fichier n'est pas en ecriture");
    st = mc::MC_ERR_TYPE_ZONE;
  }
  if (st == mc::MC_OK && psEnteteTable == nullptr) st = mc::MC_ERR_PARAMETRE;
  if (st == mc::MC_OK && psEnteteTable->szNom[0] == '\0') st = mc::MC_ERR_LECTURE_FICHIER;
  if (st == mc::MC_OK) {
    // Only the name and ulNombre come from the caller's record. The size, the reserved fields and
    // both descriptor counts are written as zero, so the data follows the header directly.
    std::array<uint8_t, fmt::TAILLE_ENTETE_TABLE> octets{};
    std::memcpy(octets.data(), psEnteteTable->szNom, fmt::TAILLE_NOM_TABLE);
    oc::ecrire_u32(&octets[14], psEnteteTable->ulNombre);
    preparer(*f);
    // Taken before the write, because the size field is located from the start of the header.
    const auto p = position(*f);
    if (!p || std::fwrite(octets.data(), 1, octets.size(), f->fichier) != octets.size()) {
      st = mc::MC_ERR_FICHIER;
    } else {
      etat().lPositionTailleTable = *p + fmt::OFFSET_TAILLE_TABLE;
      etat().usFichierTailleTable = usNumFichierBinaire;
      // The header went out through fwrite and not ecrire_octets, so the count starts at the first
      // data byte.
      f->ulOctets = 0;
    }
  }
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usEcrireEnteteTable << OUT : Code retour = 0x%04x", st);
  return st;
}

uint16_t MC_usEcrireTaille(uint16_t usNumFichierBinaire) {
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usEcrireTaille >> IN");
  const Statut st = ecrire_taille(usNumFichierBinaire);
  TRACE_FICHIER(NIVEAU_DEBUG, "MC_usEcrireTaille << OUT : Code retour = 0x%04x", st);
  return st;
}

// Writers.

uint16_t MC_usEcrireUnsignedChar(uint16_t usNumFichierBinaire, uint8_t ucValeur) {
  return ecrire_valeur(usNumFichierBinaire, std::array<uint8_t, 1>{ucValeur});
}

uint16_t MC_usEcrireSignedChar(uint16_t usNumFichierBinaire, int8_t cValeur) {
  // The conversion keeps the bits: -1 is written as 0xFF, which MC_usLireSignedChar turns back
  // into -1.
  return MC_usEcrireUnsignedChar(usNumFichierBinaire, static_cast<uint8_t>(cValeur));
}

uint16_t MC_usEcrireUnsignedShort(uint16_t usNumFichierBinaire, uint16_t usValeur) {
  std::array<uint8_t, 2> octets{};
  oc::ecrire_u16(octets.data(), usValeur);
  return ecrire_valeur(usNumFichierBinaire, octets);
}

uint16_t MC_usEcrireSignedShort(uint16_t usNumFichierBinaire, int16_t sValeur) {
  // Same bits as the unsigned form: -2 is written as 0xFFFE.
  return MC_usEcrireUnsignedShort(usNumFichierBinaire, static_cast<uint16_t>(sValeur));
}

uint16_t MC_usEcrireUnsignedLong(uint16_t usNumFichierBinaire, uint32_t ulValeur) {
  std::array<uint8_t, 4> octets{};
  oc::ecrire_u32(octets.data(), ulValeur);
  return ecrire_valeur(usNumFichierBinaire, octets);
}

uint16_t MC_usEcrireSignedLong(uint16_t usNumFichierBinaire, int32_t lValeur) {
  return MC_usEcrireUnsignedLong(usNumFichierBinaire, static_cast<uint32_t>(lValeur));
}

uint16_t MC_usEcrireDouble(uint16_t usNumFichierBinaire, double dValeur) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = fichier_en_ecriture(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  const auto octets = fmt::coder_double(dValeur);
  // A value that coder_double cannot represent is refused before any byte is written, so the table
  // stays aligned.
  if (!octets) return mc::MC_ERR_FICHIER;
  return ecrire_octets(*f, octets->data(), octets->size());
}

// Four bytes: the year on two, then the two values in the order given. Their ranges are not
// checked.
uint16_t MC_usEcrireDate(uint16_t usNumFichierBinaire, uint16_t usAnnee, uint8_t ucValeur1,
                         uint8_t ucValeur2) {
  std::array<uint8_t, 4> octets{};
  oc::ecrire_u16(octets.data(), usAnnee);
  octets[2] = ucValeur1;
  octets[3] = ucValeur2;
  return ecrire_valeur(usNumFichierBinaire, octets);
}

// Writes a coded length and then the text without its terminating zero. A null pointer is written
// as an empty text, so a reader cannot tell the two apart.
uint16_t MC_usEcrireChaineVariable(uint16_t usNumFichierBinaire, const char* pcTexte) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = fichier_en_ecriture(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  const std::size_t n = pcTexte == nullptr ? 0 : std::strlen(pcTexte);
  if (n > UINT32_MAX) return mc::MC_ERR_PARAMETRE;
  std::array<uint8_t, lc::TAILLE_MAX> longueur{};
  // k is the number of bytes the coded length takes; only these are written, not the whole array.
  const std::size_t k = lc::ecrire(longueur.data(), n, fmt::SEUILS_LONGUEUR);
  if (Statut st = ecrire_octets(*f, longueur.data(), k); st != mc::MC_OK) return st;
  return ecrire_octets(*f, pcTexte, n);
}

uint16_t MC_usEcrireChampFixe(uint16_t usNumFichierBinaire, const void* pvOctets,
                              uint32_t ulNombre) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = fichier_en_ecriture(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (pvOctets == nullptr && ulNombre != 0) return mc::MC_ERR_PARAMETRE;
  return ecrire_octets(*f, pvOctets, ulNombre);
}

// Writes each unit low byte first, whatever the byte order of the machine: 0x20AC becomes AC 20.
uint16_t MC_usEcrireChampUnicodeFixe(uint16_t usNumFichierBinaire, const uint16_t* pusUnites,
                                     uint32_t ulNombre) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = fichier_en_ecriture(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (pusUnites == nullptr && ulNombre != 0) return mc::MC_ERR_PARAMETRE;
  for (uint32_t i = 0; i < ulNombre; ++i) {
    const std::array<uint8_t, 2> unite{static_cast<uint8_t>(pusUnites[i]),
                                       static_cast<uint8_t>(pusUnites[i] >> 8)};
    // If a write fails partway, the units before it are already in the file and in the count.
    if (Statut st = ecrire_octets(*f, unite.data(), unite.size()); st != mc::MC_OK) return st;
  }
  return mc::MC_OK;
}

// Readers.

uint16_t MC_usLireUnsignedChar(uint16_t usNumFichierBinaire, uint8_t* pucValeur) {
  return lire_converti<1>(usNumFichierBinaire, pucValeur, [](const uint8_t* p) { return p[0]; });
}

uint16_t MC_usLireSignedChar(uint16_t usNumFichierBinaire, int8_t* pcValeur) {
  // The byte is reinterpreted as signed: 0xFF gives -1.
  return lire_converti<1>(usNumFichierBinaire, pcValeur,
                          [](const uint8_t* p) { return static_cast<int8_t>(p[0]); });
}

uint16_t MC_usLireUnsignedShort(uint16_t usNumFichierBinaire, uint16_t* pusValeur) {
  return lire_converti<2>(usNumFichierBinaire, pusValeur, oc::lire_u16);
}

uint16_t MC_usLireSignedShort(uint16_t usNumFichierBinaire, int16_t* psValeur) {
  return lire_converti<2>(usNumFichierBinaire, psValeur,
                          [](const uint8_t* p) { return static_cast<int16_t>(oc::lire_u16(p)); });
}

uint16_t MC_usLireUnsignedLong(uint16_t usNumFichierBinaire, uint32_t* pulValeur) {
  return lire_converti<4>(usNumFichierBinaire, pulValeur, oc::lire_u32);
}

// The 32-bit value in two's complement.
uint16_t MC_usLireSignedLong(uint16_t usNumFichierBinaire, int32_t* plValeur) {
  return lire_converti<4>(usNumFichierBinaire, plValeur,
                          [](const uint8_t* p) { return static_cast<int32_t>(oc::lire_u32(p)); });
}

uint16_t MC_lireSize_t(uint16_t usNumFichierBinaire, uint32_t* pulValeur) {
  return MC_usLireUnsignedLong(usNumFichierBinaire, pulValeur);
}

uint16_t MC_usLireDouble(uint16_t usNumFichierBinaire, double* pdValeur) {
  return lire_converti<fmt::TAILLE_DOUBLE>(usNumFichierBinaire, pdValeur, fmt::decoder_double);
}

uint16_t MC_usLireDate(uint16_t usNumFichierBinaire, uint16_t* pusAnnee, uint8_t* pucValeur1,
                       uint8_t* pucValeur2) {
  if (pusAnnee == nullptr || pucValeur1 == nullptr || pucValeur2 == nullptr)
    return mc::MC_ERR_PARAMETRE;
  std::array<uint8_t, 4> octets{};
  // The four bytes are read together, so either all three outputs are set or none is.
  const Statut st = lire_valeur(usNumFichierBinaire, octets);
  if (st == mc::MC_OK) {
    *pusAnnee = oc::lire_u16(octets.data());
    *pucValeur1 = octets[2];
    *pucValeur2 = octets[3];
  }
  return st;
}

// Reads a text of coded length into a new zero-terminated buffer, which the caller owns and frees
// with MC_Liberer. After a failure past the pointer test *ppcTexte is null, but the length bytes
// may already be consumed.
uint16_t MC_usLireChaineVariable(uint16_t usNumFichierBinaire, char** ppcTexte) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (ppcTexte == nullptr) return mc::MC_ERR_PARAMETRE;
  *ppcTexte = nullptr;
  uint8_t premier = 0;
  if (Statut st = lire_octets(*f, &premier, 1); st != mc::MC_OK) return st;
  uint64_t longueur = 0;
  // The first byte either holds the length itself or announces how many length bytes follow.
  if (const auto courte = lc::forme_courte(premier, lc::LECTURE_COMMUNE)) {
    longueur = courte->longueur;
  } else {
    const std::size_t k = lc::octets_annonces(premier);
    // Tested before those k bytes are read, because the array receiving them has room for only
    // OCTETS_ANNONCES_MAX.
    if (!lc::premier_valide(premier)) {
      TRACE_FICHIER(NIVEAU_ERREUR,
                    "MC_usLireChaineVariable : Nombre d'octets pour coder la longueur (%u) > %d.",
                    static_cast<unsigned>(k), static_cast<int>(lc::OCTETS_ANNONCES_MAX));
      return mc::MC_ERR_PARAMETRE;
    }
    std::array<uint8_t, lc::OCTETS_ANNONCES_MAX> octets{};
    if (Statut st = lire_octets(*f, octets.data(), k); st != mc::MC_OK) return st;
    longueur = oc::lire_be(octets.data(), k);
  }
  // The text must lie in the file before anything is allocated for it.
  const auto taille = longueur_physique(*f);
  // Taken after the length bytes, so what remains in the file is counted from the first character
  // of the text.
  const auto p = position(*f);
  if (!taille || !p) return mc::MC_ERR_FICHIER;
  // Comparing with the remaining room avoids adding a length taken from the file to an offset,
  // which could overflow. At position 990 of a 1000-byte file, 10 is accepted and 11 refused.
  if (*p > *taille || longueur > *taille - *p) {
    TRACE_FICHIER(NIVEAU_ERREUR, "MC_usLireChampFixe : Fin de fichier lu %d a liree %d usCr %d",
                  static_cast<int>(*taille - std::min(*p, *taille)), static_cast<int>(longueur),
                  mc::MC_ERR_LECTURE_FICHIER);
    return mc::MC_ERR_LECTURE_FICHIER;
  }
  // The extra byte is for the terminator. The sum cannot overflow, as the length is by now no
  // larger than the file.
  auto* texte = static_cast<char*>(MC_Allouer(longueur + 1));
  if (texte == nullptr) return mc::MC_ERR_MEMOIRE;
  if (Statut st = lire_octets(*f, texte, longueur); st != mc::MC_OK) {
    MC_Liberer(texte);
    return st;
  }
  texte[longueur] = '\0';
  *ppcTexte = texte;
  return mc::MC_OK;
}

// Reads raw bytes with no conversion and adds no terminator. A count of 0 is accepted with a null
// pointer.
uint16_t MC_usLireChampFixe(uint16_t usNumFichierBinaire, void* pvOctets, uint32_t ulNombre) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (pvOctets == nullptr && ulNombre != 0) return mc::MC_ERR_PARAMETRE;
  return lire_octets(*f, pvOctets, ulNombre);
}

// Reads units stored low byte first and assembles them from their bytes, so the result does not
// depend on the machine's byte order.
uint16_t MC_usLireChampUnicodeFixe(uint16_t usNumFichierBinaire, uint16_t* pusUnites,
                                   uint32_t ulNombre) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (pusUnites == nullptr && ulNombre != 0) return mc::MC_ERR_PARAMETRE;
  preparer(*f);
  // Room for 1024 units, which sets the real size of a piece: a field of 3000 units is read as
  // 1024, 1024 and 952.
  std::array<uint8_t, 2 * 1024> piece;
  uint32_t faits = 0;
  while (faits < ulNombre) {
    // Pieces of at most 65535 units, read through a bounded buffer.
    const uint32_t n = std::min<uint32_t>({ulNombre - faits, PIECE_UNICODE,
                                           static_cast<uint32_t>(piece.size() / 2)});
    const std::size_t lus = std::fread(piece.data(), 1, 2u * n, f->fichier);
    if (lus != 2u * n) {
      TRACE_FICHIER(NIVEAU_ERREUR, "MC_usLireChampUnicodeFixe : Fin de fichier lu %d a lire %d usCr %d",
                    static_cast<int>(lus), static_cast<int>(2u * n), mc::MC_ERR_LECTURE_FICHIER);
      // Units from earlier pieces are already in the caller's array; the incomplete piece is not
      // converted.
      return mc::MC_ERR_LECTURE_FICHIER;
    }
    for (uint32_t i = 0; i < n; ++i)
      pusUnites[faits + i] = static_cast<uint16_t>(piece[2 * i] | (piece[2 * i + 1] << 8));
    faits += n;
  }
  return mc::MC_OK;
}

// Raw access.

uint16_t MC_usLongueurFichierBinaire(uint16_t usNumFichierBinaire, uint64_t* pulLongueur) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (pulLongueur == nullptr) return mc::MC_ERR_PARAMETRE;
  const auto longueur = longueur_physique(*f);
  if (!longueur) return mc::MC_ERR_FICHIER;
  *pulLongueur = *longueur;
  return mc::MC_OK;
}

// Origin 0 counts from the start of the file, 1 from the current position and 2 from the end.
// Offsets are unsigned, so going back is possible only through origin 0, and no target may pass
// the end of the file.
uint16_t MC_usPositionnerOffset(uint16_t usNumFichierBinaire, uint64_t ulOffset,
                                uint16_t usOrigine) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (usOrigine > 2) return mc::MC_ERR_PARAMETRE;
  const auto longueur = longueur_physique(*f);
  const auto p = position(*f);
  if (!longueur || !p) return mc::MC_ERR_FICHIER;
  uint64_t cible = 0;
  switch (usOrigine) {
    case 0:
      if (ulOffset > *longueur) return mc::MC_ERR_FICHIER;
      cible = ulOffset;
      break;
    case 1:
      // Compares with the room left so that a huge offset cannot wrap the sum below: at position
      // 40 of a 100-byte file, 60 is the largest move.
      if (*p > *longueur || ulOffset > *longueur - *p) return mc::MC_ERR_FICHIER;
      cible = *p + ulOffset;
      break;
    default:
      // Only the end itself can be reached from this origin, as any other offset would lie beyond
      // it.
      if (ulOffset != 0) return mc::MC_ERR_FICHIER;
      cible = *longueur;
      break;
  }
  preparer(*f);
  return aller_a(*f, cible) ? mc::MC_OK : mc::MC_ERR_FICHIER;
}

// Copies a range of the file into a new buffer that the caller frees with MC_Liberer. The position
// is put back afterwards, so this can be called between two typed reads.
uint16_t MC_usLireFichierBinaire(uint16_t usNumFichierBinaire, uint64_t ulOffset,
                                 uint64_t ulNombre, uint8_t** ppucOctets) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (ppucOctets == nullptr) return mc::MC_ERR_PARAMETRE;
  *ppucOctets = nullptr;
  const auto longueur = longueur_physique(*f);
  const auto p = position(*f);
  if (!longueur || !p) return mc::MC_ERR_FICHIER;
  // The range must lie in the file before anything is allocated for it.
  if (ulOffset > *longueur || ulNombre > *longueur - ulOffset) return mc::MC_ERR_LECTURE_FICHIER;
  // An empty range still gets a one-byte buffer, so success always gives a non-null pointer.
  auto* octets = static_cast<uint8_t*>(MC_Allouer(ulNombre == 0 ? 1 : ulNombre));
  if (octets == nullptr) return mc::MC_ERR_FICHIER;
  Statut st = aller_a(*f, ulOffset) ? lire_octets(*f, octets, ulNombre) : mc::MC_ERR_FICHIER;
  // The position is restored even when the read failed, and the read error then keeps priority
  // over a failure to restore.
  if (!aller_a(*f, *p) && st == mc::MC_OK) st = mc::MC_ERR_FICHIER;
  if (st != mc::MC_OK) {
    MC_Liberer(octets);
    return st;
  }
  *ppucOctets = octets;
  return mc::MC_OK;
}

// The offset counts from the start of the file, so it can be passed back to MC_usPositionnerOffset
// with origin 0.
uint16_t MC_usLirePositionFichier(uint16_t usNumFichierBinaire, uint64_t* pulPosition) {
  FichierBinaireOuvert* f = nullptr;
  if (Statut st = usRechercherFichier(usNumFichierBinaire, f); st != mc::MC_OK) return st;
  if (pulPosition == nullptr) return mc::MC_ERR_PARAMETRE;
  const auto p = position(*f);
  if (!p) return mc::MC_ERR_FICHIER;
  *pulPosition = *p;
  return mc::MC_OK;
}
