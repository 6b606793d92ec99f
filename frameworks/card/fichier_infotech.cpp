// The card information file and its cache. Both come from outside (the card, and a file in a
// folder the user can write): every length, index and offset is checked against the bytes really
// there before use, and a cache content is used only after it has parsed as a card's would.
#include "fichier_infotech.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "etat_carte.h"
#include "ob2_commandes.h"
#include "trace_torval.h"
#include "utilitaires_carte.h"

namespace carte {

namespace {

// The content is one E0 block. It opens with an A0 block of common values (80 version, 81 date, 82
// path description), and the descriptor entries of the files and security objects follow up to the
// end of E0.
inline constexpr uint8_t TAG_E0 = 0xE0;
inline constexpr uint8_t TAG_A0 = 0xA0;
inline constexpr uint8_t TAG_VERSION = 0x80;
inline constexpr uint8_t TAG_DATE = 0x81;
inline constexpr uint8_t TAG_CHEMIN = 0x82;
// Expected as the first byte of a kind 'M' path description, before a one-byte length and the AID
// itself.
inline constexpr uint8_t MARQUEUR_MF = 0x2F;

// The argument is always passed on: printf-style formatting ignores one that the format does not
// use, so the same helper serves fixed texts and texts with a single %s. A format with more than
// one conversion must not go through it.
void tracer_v2(int priorite, const char* format, const char* argument = "") {
  tracer(CATEGORIE_TORVAL, priorite, format, argument);
}

// Descriptor entries reuse the values 80, 81 and 82 of the common block, so a tag has a meaning
// only together with the part it was read in.
bool est_tag_entree(uint8_t t) { return t == 0x80 || t == 0x81 || t == 0x82; }

// The entry of that name in a descriptor part: its tag and value. Every entry must lie inside the
// part; the walk ends at the first byte that is not an entry tag.
bool chercher_entree(const uint8_t* partie, uint16_t taille, const char* nom, uint8_t* tag, const uint8_t** valeur,
                     uint16_t* lg_valeur) {
  uint16_t pos = 0;
  while (pos < taille && est_tag_entree(partie[pos])) {
    uint16_t p = static_cast<uint16_t>(pos + 1);
    uint16_t lg = 0;
    // On success p lies just after the length and at most at taille, so taille - p cannot be
    // negative. For bytes 80 0E at position 0, p becomes 2 and lg 14; the next entry starts at 16.
    if (LectureTailleTag(partie, taille, &p, &lg) != TOR_OK || lg > taille - p) return false;
    // An entry's value starts with its eight-byte name, so nom must offer eight readable bytes.
    // The first match wins, and the outputs are written only then.
    if (lg >= 8 && std::memcmp(partie + p, nom, 8) == 0) {
      *tag = partie[pos];
      *valeur = partie + p;
      *lg_valeur = lg;
      return true;
    }
    // p is already beyond pos, so the walk moves forward even over an empty value and must end.
    pos = static_cast<uint16_t>(p + lg);
  }
  return false;
}

void tracer_absent(const char* nom, bool crt = false) {
  char n[9] = {};
  // At most eight bytes go into nine zeroed ones, so the copy is terminated even when the name is
  // not.
  std::memcpy(n, nom, ::strnlen(nom, 8));
  tracer_v2(PRIORITE_DEBUG,
            crt ? "ERROR = CRT %s non trouv\xE9 dans le fichier EF-INFOTECH"
                : "ERROR = Fichier %s non trouv\xE9 dans le fichier EF-INFOTECH",
            n);
}

std::string chemin_cache() {
  char dossier[1024] = {};
  // An empty path tells the caller that the folder is not known. Folder and name are joined with
  // nothing added between them.
  if (UC_GetPathFile(dossier) != 0) return {};
  return std::string(dossier) + NOM_CACHE_INFOTECH;
}

// The size of the cache file, -1 when absent or not to be known.
long taille_cache() {
  const std::string chemin = chemin_cache();
  struct stat st {};
  // Absent (-1) and empty (0) are kept apart because LoadFileEFInfotech treats only the empty file
  // specially.
  if (chemin.empty() || ::stat(chemin.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

}  // namespace

// Reads a length at *pos and moves *pos past it. A byte under 0x80 is the length itself, 0x81
// announces one length byte, and other values are followed by two, high byte first: 82 01 F4 gives
// 500 and moves by 3. On failure *pos stays where it was and *lg is 0.
Statut LectureTailleTag(const uint8_t* d, uint16_t taille, uint16_t* pos, uint16_t* lg) {
  *lg = 0;
  if (*pos >= taille) return TOR_ERR_FICHIER_INFOS;
  const uint8_t b = d[*pos];
  if (b < 0x80) {
    *lg = b;
    *pos = static_cast<uint16_t>(*pos + 1);
  } else if (b == 0x81) {
    if (taille - *pos < 2) return TOR_ERR_FICHIER_INFOS;
    *lg = d[*pos + 1];
    *pos = static_cast<uint16_t>(*pos + 2);
  } else {
    if (taille - *pos < 3) return TOR_ERR_FICHIER_INFOS;
    *lg = static_cast<uint16_t>(d[*pos + 1] << 8 | d[*pos + 2]);
    *pos = static_cast<uint16_t>(*pos + 3);
  }
  return TOR_OK;
}

// Works on exactly the first TAILLE_DEBUT_INFOTECH bytes, which the caller must have read. Both
// values have to be found whole in them, in either order.
Statut AnalyseDonneesCommunes(const uint8_t* d, uint8_t* version, uint8_t* date) {
  constexpr uint16_t n = TAILLE_DEBUT_INFOTECH;
  if (d[0] != TAG_E0) return TOR_ERR_FICHIER_INFOS;
  uint16_t pos = 1;
  uint16_t lg = 0;
  if (LectureTailleTag(d, n, &pos, &lg) != TOR_OK || pos >= n || d[pos] != TAG_A0) return TOR_ERR_FICHIER_INFOS;
  bool vu_version = false, vu_date = false;
  // Skips the A0 tag and its one-byte length. With E0 82 01 F4 A0 the tag is at 4 and the walk
  // starts at 6.
  uint16_t p = static_cast<uint16_t>(pos + 2);
  while (p < n) {
    const uint8_t tag = d[p];
    // A byte that is neither tag is passed over alone, without reading a length after it.
    if (tag != TAG_VERSION && tag != TAG_DATE) {
      ++p;
      continue;
    }
    if (p + 1 >= n) break;
    const uint16_t lg_val = d[p + 1];
    const uint16_t debut = static_cast<uint16_t>(p + 2);
    // The value must be whole inside the bytes read.
    if (lg_val > n - debut) break;
    if (tag == TAG_DATE) {
      // Clearing first gives a short value trailing zeros, and a long one is cut to four bytes. An
      // all-zero result is what lire_debut takes for a missing date.
      std::memset(date, 0, 4);
      std::memcpy(date, d + debut, lg_val < 4 ? lg_val : 4);
      vu_date = true;
    } else {
      std::memset(version, 0, 2);
      std::memcpy(version, d + debut, lg_val < 2 ? lg_val : 2);
      vu_version = true;
    }
    p = static_cast<uint16_t>(debut + lg_val);
  }
  // A value cut by the end of the bytes stops the walk, which is an error only if version or date
  // is then still missing.
  return vu_version && vu_date ? TOR_OK : TOR_ERR_FICHIER_INFOS;
}

// Walks the common block at a0 and stores the path descriptions in v2 as it meets them. *offset
// receives the distance from the A0 tag to the descriptor entries, and is set only when the walk
// reaches its end.
Statut LectureInfoCommunes(LecteurV2& v2, const uint8_t* c, uint16_t taille, uint16_t a0, uint16_t* offset) {
  if (a0 + 1u >= taille || c[a0] != TAG_A0) {
    tracer_v2(PRIORITE_ERREUR, "ERROR = tag 0xA0 absent dans le fichier EF-INFOTECH");
    return TOR_ERR_FICHIER_INFOS;
  }
  const uint16_t lg_a0 = c[a0 + 1];
  Statut s = TOR_OK;
  uint16_t o = 2;
  // o counts from the A0 tag while lg_a0 leaves out the two header bytes. With lg_a0 = 10, a
  // two-byte version at 2 and a four-byte date at 6 bring o to 12, which is the full size of the
  // block. An entry with a value that closes the block starts at lg_a0 - 1 at the latest, so it is
  // still read.
  while (o < lg_a0) {
    const uint16_t p = static_cast<uint16_t>(a0 + o);
    if (p >= taille) return TOR_ERR_FICHIER_INFOS;
    const uint8_t tag = c[p];
    if (tag != TAG_VERSION && tag != TAG_DATE && tag != TAG_CHEMIN) {
      ++o;
      continue;
    }
    if (p + 1u >= taille) return TOR_ERR_FICHIER_INFOS;
    const uint16_t lg = c[p + 1];
    const uint16_t debut = static_cast<uint16_t>(p + 2);
    if (lg > taille - debut) return TOR_ERR_FICHIER_INFOS;
    if (tag == TAG_CHEMIN) {
      // kind, index, then the description: the index must name a slot, the description fit it.
      if (lg < 2) return TOR_ERR_FICHIER_INFOS;
      const uint8_t type = c[debut];
      const uint8_t indice = c[debut + 1];
      const uint16_t lg_desc = static_cast<uint16_t>(lg - 2);
      const uint8_t* desc = c + debut + 2;
      // Index and size are checked only for the two kinds that are stored; another kind is stepped
      // over.
      if ((type == 'M' || type == 'V') && (indice >= NOMBRE_CHEMINS || lg_desc > TAILLE_CHEMIN))
        return TOR_ERR_FICHIER_INFOS;
      if (type == 'V') {
        // The slot is cleared so that a shorter description keeps no tail from an earlier reading.
        std::memset(v2.DESC_CHEM_V[indice], 0, TAILLE_CHEMIN);
        std::memcpy(v2.DESC_CHEM_V[indice], desc, lg_desc);
      } else if (type == 'M') {
        std::memset(v2.DESC_CHEM_M[indice], 0, TAILLE_CHEMIN);
        std::memcpy(v2.DESC_CHEM_M[indice], desc, lg_desc);
        if (lg_desc >= 2 && desc[0] == MARQUEUR_MF) {
          const uint16_t lg_aid = desc[1];
          // The AID has two limits: the destination's size, and the description less its two
          // leading bytes. In a seven-byte description it can take five at most.
          if (lg_aid > TAILLE_AID_MF || lg_aid > lg_desc - 2) return TOR_ERR_FICHIER_INFOS;
          std::memset(v2.AID_MF, 0, sizeof v2.AID_MF);
          std::memcpy(v2.AID_MF, desc + 2, lg_aid);
          v2.LG_AID_MF = lg_aid;
        } else {
          tracer_v2(PRIORITE_ERREUR, "ERROR = tag 0x2F absent dans le fichier EF-INFOTECH");
          // The error is kept but the walk goes on, so the later paths are still stored before it
          // is returned.
          s = TOR_ERR_FICHIER_INFOS;
        }
      }
    }
    o = static_cast<uint16_t>(o + 2 + lg);
  }
  *offset = o;
  return s;
}

Statut LectureDescriptionsCheminDansZoneCommune(LecteurV2& v2, const uint8_t* c, uint16_t taille, uint16_t* lg_e0,
                                                uint16_t* lg_communes, uint16_t* a0) {
  if (taille == 0 || c[0] != TAG_E0) {
    tracer_v2(PRIORITE_ERREUR, "Tag E0 non trouve dans dans le fichier EF-INFOTECH");
    return TOR_ERR_FICHIER_INFOS;
  }
  uint16_t pos = 1;
  // pos ends on the first byte of the E0 content, where the A0 block must begin, and the announced
  // length must fit in what remains.
  if (LectureTailleTag(c, taille, &pos, lg_e0) != TOR_OK || *lg_e0 > taille - pos) return TOR_ERR_FICHIER_INFOS;
  *a0 = pos;
  // The end of the E0 block is given as the size below, so bytes that follow it are not read as
  // entries.
  const uint16_t fin = static_cast<uint16_t>(pos + *lg_e0);
  if (const Statut s = LectureInfoCommunes(v2, c, fin, pos, lg_communes); s != TOR_OK) return s;
  // Keeps the 16-bit subtraction below from wrapping to a huge size.
  if (*lg_communes > *lg_e0) return TOR_ERR_FICHIER_INFOS;
  uint16_t taille_orbile1 = 0;
  uint8_t descripteur[TAILLE_DESCRIPTEUR];
  if (RechercheFichierInEFINFOTECH(c + pos + *lg_communes, static_cast<uint16_t>(*lg_e0 - *lg_communes), NOM_ORBILE1,
                                   descripteur, &taille_orbile1) != TOR_OK)
    return TOR_ERR_FICHIER_INFOS;
  // The ORBILE1 entry is required. A size of 0xFFFF in it selects the default length; other sizes,
  // zero included, are kept as they are.
  v2.G_iLongueurEF_ORBILE1 = taille_orbile1 == 0xFFFF ? LONGUEUR_ORBILE1_DEFAUT : taille_orbile1;
  return TOR_OK;
}

Statut RechercheFichierInEFINFOTECH(const uint8_t* partie, uint16_t taille, const char* nom, uint8_t* descripteur,
                                    uint16_t* taille_fichier) {
  uint8_t tag = 0;
  const uint8_t* v = nullptr;
  uint16_t lg = 0;
  if (!chercher_entree(partie, taille, nom, &tag, &v, &lg)) {
    tracer_absent(nom);
    return TOR_ERR_FICHIER_INFOS;
  }
  std::memset(descripteur, 0, TAILLE_DESCRIPTEUR);
  descripteur[DESC_TAG] = tag;
  // Cannot wrap: a found entry has at least its eight name bytes.
  const uint16_t reste = static_cast<uint16_t>(lg - 8);
  // What follows the name is copied after the tag and cut to the descriptor's size. The file size
  // is taken from bytes 12 and 13 of the value, high byte first (01 F4 is 500), or is 0 when the
  // entry is too short to hold it.
  std::memcpy(descripteur + 1, v + 8, reste < TAILLE_DESCRIPTEUR - 1 ? reste : TAILLE_DESCRIPTEUR - 1);
  *taille_fichier = lg >= 14 ? static_cast<uint16_t>(v[12] << 8 | v[13]) : 0;
  return TOR_OK;
}

Statut RechercheSEInEFINFOTECH(const uint8_t* partie, uint16_t taille, const char* nom, uint8_t* se) {
  uint8_t tag = 0;
  const uint8_t* v = nullptr;
  uint16_t lg = 0;
  // Byte 12 needs a value of at least 13 bytes; a shorter entry is reported as not found.
  if (!chercher_entree(partie, taille, nom, &tag, &v, &lg) || lg < 13) {
    tracer_absent(nom);
    return TOR_ERR_FICHIER_INFOS;
  }
  *se = v[12];
  return TOR_OK;
}

Statut RechercheTypeObjetSecuriteInEFINFOTECH(const uint8_t* partie, uint16_t taille, const char* nom, uint8_t* t) {
  const uint8_t* v = nullptr;
  uint16_t lg = 0;
  // The wanted result is the entry's own tag, so t is handed straight to the search and stays
  // untouched when the name is missing.
  if (!chercher_entree(partie, taille, nom, t, &v, &lg)) {
    tracer_absent(nom);
    return TOR_ERR_FICHIER_INFOS;
  }
  return TOR_OK;
}

Statut RechercheCRTInEFINFOTECH(const uint8_t* partie, uint16_t taille, const char* nom, uint8_t* crt) {
  uint8_t tag = 0;
  const uint8_t* v = nullptr;
  uint16_t lg = 0;
  // Nine bytes from position 12 need 12 + 9 = 21. Failure returns 1 here, not the file error code
  // of the neighbouring searches.
  if (!chercher_entree(partie, taille, nom, &tag, &v, &lg) || lg < 21) {
    tracer_absent(nom, true);
    return 1;
  }
  std::memcpy(crt, v + 12, 9);
  return TOR_OK;
}

Statut LectureLgFichier(const uint8_t* partie, uint16_t taille, const char* nom, uint16_t* taille_fichier) {
  uint8_t descripteur[TAILLE_DESCRIPTEUR];
  return RechercheFichierInEFINFOTECH(partie, taille, nom, descripteur, taille_fichier);
}

// ---- The cache file ----------------------------------------------------------------------------

uint16_t LoadFileEFInfotech(uint8_t* tampon, uint32_t* octets) {
  *octets = 0;
  // An empty file holds no record: it is an absent cache, which the next reading fills.
  if (taille_cache() == 0) return 0;
  // An absent file also comes here, since its size is -1 and not 0. The buffer must hold
  // UC_TAILLE_MAX_FICHIER bytes.
  return UC_LoadFile(NOM_CACHE_INFOTECH, tampon, octets);
}

ResultatCache ChercherDansCache(const uint8_t* cache, uint32_t taille, const uint8_t* version, uint8_t* destination,
                                uint16_t* longueur) {
  *longueur = 0;
  // Records follow each other with no index: two version bytes, a four-byte length with the high
  // byte first, then the content. The place of the next record depends on each length, so one bad
  // length puts the whole rest out of form.
  uint32_t pos = 0;
  while (pos < taille) {
    // Beyond the bytes read of a longer file, records are not known: stop there.
    if (taille - pos < TAILLE_ENTETE_CACHE)
      return taille >= UC_TAILLE_MAX_FICHIER ? ResultatCache::absent : ResultatCache::hors_forme;
    const uint8_t* r = cache + pos;
    const uint32_t n = static_cast<uint32_t>(r[2]) << 24 | static_cast<uint32_t>(r[3]) << 16 |
                       static_cast<uint32_t>(r[4]) << 8 | r[5];
    // The upper limit also protects the destination, which must hold TAILLE_INFOTECH bytes, and
    // keeps the addition to pos small.
    if (n == 0 || n > TAILLE_INFOTECH) return ResultatCache::hors_forme;
    // The header was checked to be present, so the subtraction cannot wrap. A record running past
    // the end is normal only when the read stopped at the maximum size.
    if (n > taille - pos - TAILLE_ENTETE_CACHE)
      return taille >= UC_TAILLE_MAX_FICHIER ? ResultatCache::absent : ResultatCache::hors_forme;
    if (r[0] == version[0] && r[1] == version[1] && r[0] != VERSION_SANS_CACHE) {
      std::memcpy(destination, r + TAILLE_ENTETE_CACHE, n);
      *longueur = static_cast<uint16_t>(n);
      return ResultatCache::trouve;
    }
    pos += TAILLE_ENTETE_CACHE + n;
  }
  return ResultatCache::absent;
}

uint16_t FindFileEFInfotech(const uint8_t* cache, uint32_t taille, const uint8_t* version, uint8_t* destination,
                            uint16_t* longueur) {
  // Folds an absent record and a malformed cache into the same 0; callers that must tell them
  // apart use ChercherDansCache.
  return ChercherDansCache(cache, taille, version, destination, longueur) == ResultatCache::trouve ? 1 : 0;
}

uint16_t SaveFileEFInfotech(const uint8_t* version, const uint8_t* contenu, uint16_t longueur) {
  // Returns 1 when the record is refused. The first test mirrors the search, which does not match
  // this version either.
  if (version[0] == VERSION_SANS_CACHE || longueur == 0 || longueur > TAILLE_INFOTECH) return 1;
  // A record that would end beyond the bytes ever read would never be found.
  const long avant = taille_cache();
  if (avant > 0 && static_cast<unsigned long>(avant) + TAILLE_ENTETE_CACHE + longueur > UC_TAILLE_MAX_FICHIER)
    return 1;
  // The length fits in 16 bits, so the upper two of its four bytes are zero: 1024 is written 00 00
  // 04 00, the order ChercherDansCache reads.
  uint8_t enregistrement[TAILLE_ENTETE_CACHE + TAILLE_INFOTECH] = {version[0], version[1], 0, 0,
                                                                   static_cast<uint8_t>(longueur >> 8),
                                                                   static_cast<uint8_t>(longueur)};
  std::memcpy(enregistrement + TAILLE_ENTETE_CACHE, contenu, longueur);
  return UC_SaveFile(NOM_CACHE_INFOTECH, enregistrement, static_cast<uint32_t>(TAILLE_ENTETE_CACHE + longueur));
}

// ---- Reading the card's file -------------------------------------------------------------------

namespace {

// The rest of the file (after its first 20 bytes) from the card.
Statut lire_reste(uint16_t usLecteur, uint8_t* contenu, uint16_t lg_fichier) {
  if (lg_fichier <= TAILLE_DEBUT_INFOTECH) return TOR_OK;
  // The call receives the start offset and the full file length, not the number of bytes left.
  return LectureFichierV2(usLecteur, TAILLE_DEBUT_INFOTECH, contenu, lg_fichier);
}

// The first 20 bytes from the card, checked: version, date, file length (at most 1024 bytes).
Statut lire_debut(uint16_t usLecteur, uint8_t* contenu, uint8_t* version, uint8_t* date, uint16_t* lg_fichier,
                  Statut* avertissement) {
  if (const Statut s = ReadBinaryOB2(usLecteur, 0, TAILLE_DEBUT_INFOTECH, contenu); s != TOR_OK) return s;
  if (const Statut s = AnalyseDonneesCommunes(contenu, version, date); s != TOR_OK) return s;
  static constexpr uint8_t sans_date[4] = {};
  // The mapping version must be 1 only in a dated file. A null date skips that check and gives a
  // warning, which leaves the reading to continue.
  if (std::memcmp(date, sans_date, 4) != 0) {
    if (version[1] != 1) {
      tracer_v2(PRIORITE_ERREUR, "Version mapping incorrecte dans fichier EF_INFOTECH lu en carte");
      return TOR_ERR_FICHIER_INFOS;
    }
  } else {
    tracer_v2(PRIORITE_AVERTISSEMENT, "WARNING =  Date de mise \xE0 jour \xE0 00000000 dans le fichier EF_INFOTECH");
    *avertissement = TOR_AVERT_DATE_NULLE;
  }
  uint16_t pos = 1;
  uint16_t lg_e0 = 0;
  if (LectureTailleTag(contenu, TAILLE_DEBUT_INFOTECH, &pos, &lg_e0) != TOR_OK) return TOR_ERR_FICHIER_INFOS;
  // The total is the E0 tag, its length bytes and its content: with 82 01 F4, pos is 4 and the
  // file 504 bytes. The sum is made in 32 bits so that a large announced length cannot wrap below
  // the limit.
  const uint32_t lg = static_cast<uint32_t>(pos) + lg_e0;
  // The file must fit the reader's buffer: a card announcing more is refused.
  if (lg > TAILLE_INFOTECH) return TOR_ERR_FICHIER_INFOS;
  *lg_fichier = static_cast<uint16_t>(lg);
  return TOR_OK;
}

}  // namespace

Statut LectureFichierEFInfotechV2(uint16_t usLecteur, uint8_t* pucDestination, uint16_t* pusLgContenu,
                                  uint16_t* pusLgCommunes, uint8_t* pucDate) {
  TraceMessageDebut(usLecteur, "API = LectureFichierEFInfotech", PRIORITE_DEBUG);
  LecteurV2* v2 = lecteur_v2(usLecteur);
  Statut avertissement = TOR_OK;
  // Every later step runs only while s is TOR_OK, so a null v2 is not followed and the closing
  // trace is still written.
  Statut s = v2 == nullptr ? TOR_NON_INIT : TOR_OK;
  uint8_t contenu[TAILLE_INFOTECH] = {};
  uint8_t version[2] = {};
  uint16_t lg_fichier = 0;
  bool du_cache = false;
  // A content read from the card is kept in the cache once it has parsed: a card whose file does
  // not parse must not stand in the cache for the good cards of its version.
  bool a_garder = false;
  // The start is read from the card even when a cache exists, because its version chooses the
  // record.
  if (s == TOR_OK) s = lire_debut(usLecteur, contenu, version, pucDate, &lg_fichier, &avertissement);
  if (s == TOR_OK && version[0] == VERSION_SANS_CACHE) {
    s = lire_reste(usLecteur, contenu, lg_fichier);
    tracer_v2(PRIORITE_DEBUG, "Lecture fichier EF_INFOTECH en carte");
  } else if (s == TOR_OK) {
    tracer_v2(PRIORITE_DEBUG, "Chargement du fichier %s", NOM_CACHE_INFOTECH);
    auto cache = std::make_unique<uint8_t[]>(UC_TAILLE_MAX_FICHIER);
    uint32_t lg_cache = 0;
    // Starting as malformed makes a failed load behave like a damaged cache: the card is read and
    // nothing is saved, since a_garder is set only when the version is truly absent.
    ResultatCache r = ResultatCache::hors_forme;
    uint16_t lg_trouve = 0;
    uint8_t trouve[TAILLE_INFOTECH];
    if (LoadFileEFInfotech(cache.get(), &lg_cache) == 0)
      r = ChercherDansCache(cache.get(), lg_cache, version, trouve, &lg_trouve);
    if (r == ResultatCache::hors_forme) {
      tracer_v2(PRIORITE_ERREUR, "Erreur lors de l'acc\xE9s au fichier %s, relecture du fichier en carte",
                NOM_CACHE_INFOTECH);
      s = lire_reste(usLecteur, contenu, lg_fichier);
    } else if (r == ResultatCache::trouve) {
      // The record replaces the whole content, its first 20 bytes and its length included. Version
      // and date stay those just read from the card.
      std::memset(contenu, 0, sizeof contenu);
      std::memcpy(contenu, trouve, lg_trouve);
      lg_fichier = lg_trouve;
      tracer_v2(PRIORITE_DEBUG, "Ef_infotech a \xE9t\xE9 trouve dans %s", NOM_CACHE_INFOTECH);
      du_cache = true;
    } else {
      tracer_v2(PRIORITE_DEBUG, "Lecture du fichier EF_INFOTECH en carte");
      s = lire_reste(usLecteur, contenu, lg_fichier);
      if (s != TOR_OK)
        tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "Chargement en carte Ef_infotec ret=0x%04hx", s);
      else
        a_garder = true;
    }
  }
  uint16_t lg_e0 = 0, a0 = 0;
  if (s == TOR_OK) {
    // This parse decides whether the content is usable, and it fills v2 at the same time.
    s = LectureDescriptionsCheminDansZoneCommune(*v2, contenu, lg_fichier, &lg_e0, pusLgCommunes, &a0);
    if (s != TOR_OK && du_cache) {
      // A cached content that no longer parses: the card is read again, the cache left alone.
      tracer_v2(PRIORITE_ERREUR,
                "Probleme de lecture du contenu du fichier %s, on relit le fichier EF_INFOTECH en carte",
                NOM_CACHE_INFOTECH);
      std::memset(contenu, 0, sizeof contenu);
      // A full restart from the card, replacing version, date and length as well. It happens once
      // at most, as the second parse has no further fallback.
      s = lire_debut(usLecteur, contenu, version, pucDate, &lg_fichier, &avertissement);
      if (s == TOR_OK) s = lire_reste(usLecteur, contenu, lg_fichier);
      if (s == TOR_OK)
        s = LectureDescriptionsCheminDansZoneCommune(*v2, contenu, lg_fichier, &lg_e0, pusLgCommunes, &a0);
    }
  }
  if (s == TOR_OK && a_garder) {
    // A failed save is only traced: the content in hand is good and the result stays a success.
    // The error text is split after E9 because the next letter, c, would be taken as another
    // hexadecimal digit.
    if (SaveFileEFInfotech(version, contenu, lg_fichier) == 0)
      tracer_v2(PRIORITE_DEBUG, "Sauvegarde %s", NOM_CACHE_INFOTECH);
    else
      tracer_v2(PRIORITE_ERREUR, "Erreur d'\xE9" "criture du fichier %s", NOM_CACHE_INFOTECH);
  }
  if (s == TOR_OK) {
    *pusLgContenu = lg_e0;
    // Only the descriptor entries are copied, while *pusLgContenu gives the whole E0 length. With
    // 500 and a common block of 12, 488 bytes are written, and the destination must have room for
    // them.
    std::memcpy(pucDestination, contenu + a0 + *pusLgCommunes, static_cast<std::size_t>(lg_e0 - *pusLgCommunes));
  }
  // The warning is kept out of s until here so that it stops no step. With a null date the result
  // is therefore not zero although every output is filled.
  const Statut resultat = static_cast<Statut>(s | avertissement);
  TraceMessageFin(usLecteur, "LectureFichierEFInfotech", PRIORITE_DEBUG, resultat);
  return resultat;
}

}  // namespace carte
