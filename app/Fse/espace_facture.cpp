/*
 * Holds the two invoice workspaces and turns the current one into a versioned byte image and back.
 * A table gives the place of each field in memory, and a stored layout per version gives the order
 * and widths of the fields in an image. Writing uses the 1.54.00 layout, scrambles the bytes and
 * replaces "File<number>.inf" in a folder; reading fetches that file, from the archives if it is
 * absent, unscrambles it and decodes it by its version text. Encoding and decoding work on
 * whichever workspace is selected, so the selection must be right before the call.
 */
#include "espace_facture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archives_dossier.h"
#include "archives_jour.h"
#include "brouilleur.h"
#include "chemins.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"

namespace {

// The two workspaces and the current one: process state of the worker thread.
struct Espaces {
  ZonesFacture principales;
  ZonesFacture secondaires;
  // Points into this same object, so an Espaces must not be copied: the copy would still select a
  // workspace of the original.
  ZonesFacture* courantes = &principales;
};

Espaces& espaces() {
  static Espaces e;
  return e;
}

// Every field of the workspace, in the order of the 1.54.00 image.
enum Id : uint8_t {
  // The order matters three times over: it indexes kChamps, it is the order in which
  // FichierInf_Flux writes, and the B_ identifiers must stay contiguous for beneficiaire() to find
  // the record.
  PS_ETAT, PS_NOM, PS_PRENOM, PS_CIVILITE, PS_NUM, PS_SPECIALITE, PS_CODECONV, PS_ZONETARIF,
  PS_ZONEIK,
  B_ETAT, B_NOM, B_PRENOM, B_ADRESSE, B_QUALITE, B_NUM, B_NIR, B_NAISSANCE, B_DROITS, B_ALD,
  B_SITUATION, B_SITUATION_AMO, B_MUTUELLE, B_ADHERENT, B_IDAMC, B_ADRESSAGE, B_GARANTIES,
  B_FORMULES,
  A_ETAT, A_NOM, A_PRENOM, A_QUALITE, A_NUM, A_NAISSANCE, A_DROITS, A_REGIME, A_CAISSE, A_CENTRE,
  A_ORGANISME,
  F_ETAT, F_ETAT_IMPRESSION, F_DOSS, F_FACT_NUM, F_FACT_DATE, F_PRESC_DATE, F_PRESC_NUM,
  F_PRESC_SPE, F_TP_O, F_TP_C, F_ASSURANCE, F_ACC_DATE, F_NUM, F_DATES, F_ACTES, F_CODES,
  F_TYPE_NUM, F_NUM_DENT, F_RMO, F_ALD, F_QUALIF, F_RENOUVT, F_PSEXEC, F_HONO, F_TAUX, F_EXO,
  MT_TOP, MT_PDS, MT_NOM, MT_PRENOM,
  H_MONTANT, H_REMB_AMO, H_PAYE_ASSU,
  kNombreChamps,
  kSaut = 0xFF,  // a stored byte that is passed over
};

// Place and width of a field in memory. An `entier` is stored as four little-endian bytes; any
// other field is copied as raw bytes over its full width.
struct Champ {
  std::size_t decalage;
  std::size_t largeur;
  bool entier;
};

// The offset of a nested field is that of its record in ZonesFacture plus its own offset in the
// record.
#define THV_DECALAGE(r, f) offsetof(ZonesFacture, r) + offsetof(decltype(ZonesFacture::r), f)
#define THV_TEXTE(r, f) Champ{THV_DECALAGE(r, f), sizeof(decltype(ZonesFacture::r)::f), false}
#define THV_ENTIER(r, f) Champ{THV_DECALAGE(r, f), 4, true}
// Must list the fields exactly in the order of Id. A swapped pair compiles and silently exchanges
// two fields, and a missing last entry would be filled with zeros.
constexpr std::array<Champ, kNombreChamps> kChamps{
    THV_ENTIER(ps, etat), THV_TEXTE(ps, nom), THV_TEXTE(ps, prenom), THV_TEXTE(ps, civilite),
    THV_TEXTE(ps, num), THV_TEXTE(ps, specialite), THV_TEXTE(ps, codeConv),
    THV_TEXTE(ps, codeZoneTarif), THV_TEXTE(ps, codeZoneIK), THV_ENTIER(benef, etat),
    THV_TEXTE(benef, nom), THV_TEXTE(benef, prenom), THV_TEXTE(benef, adresse),
    THV_TEXTE(benef, qualite), THV_TEXTE(benef, num), THV_TEXTE(benef, NIR_indiv),
    THV_TEXTE(benef, date_naissance), THV_TEXTE(benef, droits), THV_TEXTE(benef, ald),
    THV_TEXTE(benef, situation), THV_TEXTE(benef, situation_AMO), THV_TEXTE(benef, mutuelle),
    THV_TEXTE(benef, adherent), THV_TEXTE(benef, idAMC), THV_TEXTE(benef, adressage),
    THV_TEXTE(benef, garanties), THV_TEXTE(benef, formules), THV_ENTIER(assu, etat),
    THV_TEXTE(assu, nom), THV_TEXTE(assu, prenom), THV_TEXTE(assu, qualite), THV_TEXTE(assu, num),
    THV_TEXTE(assu, date_naissance), THV_TEXTE(assu, droits), THV_TEXTE(assu, regime),
    THV_TEXTE(assu, caisse), THV_TEXTE(assu, centre), THV_TEXTE(assu, organisme),
    THV_ENTIER(fse, etat), THV_ENTIER(fse, etat_impression), THV_TEXTE(fse, doss_num),
    THV_TEXTE(fse, fact_num), THV_TEXTE(fse, fact_date), THV_TEXTE(fse, presc_date),
    THV_TEXTE(fse, presc_num), THV_TEXTE(fse, presc_spe), THV_TEXTE(fse, code_TP_O),
    THV_TEXTE(fse, code_TP_C), THV_TEXTE(fse, code_assurance), THV_TEXTE(fse, acc_date),
    THV_TEXTE(fse, num), THV_TEXTE(fse, dates), THV_TEXTE(fse, actes), THV_TEXTE(fse, codes),
    THV_TEXTE(fse, type_num), THV_TEXTE(fse, num_dent), THV_TEXTE(fse, rmo), THV_TEXTE(fse, ald),
    THV_TEXTE(fse, qualif_d), THV_TEXTE(fse, renouvt), THV_TEXTE(fse, psexec_num),
    THV_TEXTE(fse, hono), THV_TEXTE(fse, taux), THV_TEXTE(fse, exo), THV_TEXTE(mt, top_MT),
    THV_TEXTE(mt, code_PdS), THV_TEXTE(mt, nom), THV_TEXTE(mt, prenom), THV_TEXTE(hon, montant),
    THV_TEXTE(hon, remb_AMO), THV_TEXTE(hon, paye_assu)};
#undef THV_TEXTE
#undef THV_ENTIER
#undef THV_DECALAGE

// One stored field: which, and on how many bytes.
struct Stocke {
  Id id;
  // Width in the image, which may be narrower or wider than the field in memory; remplir()
  // reconciles the two.
  std::size_t largeur;
};
using Disposition = std::vector<Stocke>;

// Seven characters and a terminator, at the head of the image.
constexpr std::size_t kTailleVersion = 8;
constexpr char kVersionEcrite[kTailleVersion] = {'1', '.', '5', '4', '.', '0', '0', '\0'};

// The newest layout takes its widths straight from kChamps, so what FichierInf_Flux writes is what
// the 1.54.00 reader expects.
Disposition complete() {
  Disposition d;
  for (int i = 0; i < kNombreChamps; ++i)
    d.push_back({static_cast<Id>(i), kChamps[static_cast<std::size_t>(i)].largeur});
  return d;
}

// Works on its own copy, so the layout passed in stays usable as the base of other versions.
Disposition sans(Disposition d, std::initializer_list<Id> retires) {
  std::erase_if(d, [&](const Stocke& s) {
    return std::find(retires.begin(), retires.end(), s.id) != retires.end();
  });
  return d;
}

// Changes widths without moving the fields; an identifier absent from the layout is ignored.
Disposition largeurs(Disposition d, std::initializer_list<Stocke> nouvelles) {
  for (Stocke& s : d)
    for (const Stocke& n : nouvelles)
      if (s.id == n.id) s.largeur = n.largeur;
  return d;
}

// The beneficiary record replaced by `benef`, in place of the stored one.
Disposition beneficiaire(Disposition d, const Disposition& benef) {
  const auto premier =
      std::find_if(d.begin(), d.end(), [](const Stocke& s) { return s.id == B_ETAT; });
  // The record ends at the first identifier beyond B_FORMULES, which relies on the A_ fields
  // following the B_ fields in Id.
  const auto dernier =
      std::find_if(premier, d.end(), [](const Stocke& s) { return s.id > B_FORMULES; });
  const auto place = d.erase(premier, dernier);
  d.insert(place, benef.begin(), benef.end());
  return d;
}

// The order of the list becomes the order in the image, which is how a version can store a record
// in another order than Id.
Disposition champs_pleins(std::initializer_list<Id> ids) {
  Disposition d;
  for (Id id : ids) d.push_back({id, kChamps[id].largeur});
  return d;
}

// The stored layouts of the ten versions a reader knows, in the order they are compared.
struct Version {
  const char* texte;
  Disposition disposition;
};

// Built once, each older layout being derived from a newer one. A field added to Id, or a width
// changed in kChamps, therefore spreads to all older versions unless it is removed or pinned here,
// and their files would then be misread.
const std::vector<Version>& versions() {
  static const std::vector<Version> v = [] {
    const Disposition v154 = complete();
    const Disposition v152 =
        largeurs(v154, {{F_NUM, 800}, {F_DATES, 2200}, {F_ACTES, 1600}, {F_CODES, 3600},
                        {F_NUM_DENT, 800}, {F_RMO, 600}, {F_ALD, 400}, {F_QUALIF, 600},
                        {F_RENOUVT, 800}, {F_PSEXEC, 1800}, {F_HONO, 1024}, {F_TAUX, 800},
                        {F_EXO, 600}});
    // Differs from 1.52.00 by one width: 800 bytes instead of 1024 for F_HONO, so an image 224
    // bytes shorter.
    const Disposition v148 = largeurs(v152, {{F_HONO, 800}});
    // Derived from 1.54.00 and not from 1.48.00, so its fields have the full widths of kChamps,
    // not the ones pinned above.
    const Disposition v144 = sans(v154, {F_EXO, MT_TOP, MT_PDS, MT_NOM, MT_PRENOM});
    // Here B_SITUATION_AMO does not exist, and B_ALD and B_SITUATION come at the end of the record
    // instead of after B_DROITS.
    const Disposition v141 = beneficiaire(
        v144, champs_pleins({B_ETAT, B_NOM, B_PRENOM, B_ADRESSE, B_QUALITE, B_NUM, B_NIR,
                             B_NAISSANCE, B_DROITS, B_MUTUELLE, B_ADHERENT, B_IDAMC, B_ADRESSAGE,
                             B_GARANTIES, B_FORMULES, B_ALD, B_SITUATION}));
    Disposition benef140 = champs_pleins({B_ETAT, B_NOM, B_PRENOM, B_ADRESSE, B_QUALITE, B_NUM,
                                          B_NAISSANCE, B_DROITS, B_MUTUELLE, B_ALD, B_SITUATION});
    const Disposition v140 =
        sans(beneficiaire(v144, largeurs(benef140, {{B_MUTUELLE, 24}})), {F_CODES});
    // Starts from `benef140` without the 24-byte B_MUTUELLE, which belongs to 1.40.00 alone.
    Disposition v13103 = sans(beneficiaire(v144, benef140), {F_CODES});
    const auto taux = std::find_if(v13103.begin(), v13103.end(),
                                   [](const Stocke& s) { return s.id == F_TAUX; });
    // One byte without a field lies between F_TAUX and H_MONTANT; without this entry the amounts
    // would be read one byte too early. The three older layouts inherit it.
    v13103.insert(taux + 1, Stocke{kSaut, 1});
    const Disposition v13102 = largeurs(v13103, {{F_DOSS, 10}});
    const Disposition v13101 = sans(v13103, {F_DOSS, F_PRESC_DATE, F_HONO});
    const Disposition v13100 = largeurs(
        sans(v13101, {F_PRESC_NUM, F_PRESC_SPE, F_ASSURANCE, F_TYPE_NUM, F_RENOUVT, F_PSEXEC}),
        {{F_FACT_NUM, 5}, {F_NUM, 128}, {F_DATES, 256}, {F_ACTES, 256}, {F_NUM_DENT, 128},
         {F_RMO, 128}, {F_ALD, 128}, {F_QUALIF, 128}, {F_TAUX, 256}});
    return std::vector<Version>{{"1.31.00", v13100}, {"1.31.01", v13101}, {"1.31.02", v13102},
                                {"1.31.03", v13103}, {"1.40.00", v140},   {"1.41.00", v141},
                                {"1.44.00", v144},   {"1.48.00", v148},   {"1.52.00", v152},
                                {"1.54.00", v154}};
  }();
  return v;
}

// Smallest size of a whole image of this layout, version text and skipped byte included.
std::size_t longueur(const Disposition& d) {
  std::size_t n = kTailleVersion;
  for (const Stocke& s : d) n += s.largeur;
  return n;
}

// The identifier must be a real field: kSaut has no entry in kChamps.
char* adresse(ZonesFacture& z, Id id) {
  return reinterpret_cast<char*>(&z) + kChamps[id].decalage;
}

// Written byte by byte, so the image does not depend on the byte order of the machine: 258 gives
// 02 01 00 00.
void ecrire_entier(std::string& flux, int32_t valeur) {
  const auto v = static_cast<uint32_t>(valeur);
  for (int i = 0; i < 4; ++i) flux.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int32_t lire_entier(const unsigned char* o) {
  return static_cast<int32_t>(uint32_t{o[0]} | uint32_t{o[1]} << 8 | uint32_t{o[2]} << 16 |
                              uint32_t{o[3]} << 24);
}

// Fills `z` (emptied) from the stored fields; the stream holds the whole layout.
void remplir(ZonesFacture& z, const Disposition& d, const unsigned char* o) {
  for (const Stocke& s : d) {
    if (s.id != kSaut) {
      const Champ& c = kChamps[s.id];
      char* cible = adresse(z, s.id);
      if (c.entier) {
        const int32_t v = lire_entier(o);
        std::memcpy(cible, &v, sizeof v);
      } else {
        // A narrower stored text leaves the rest of the field at zero, since `z` was emptied; a
        // wider one is cut to the field.
        std::memcpy(cible, o, std::min(s.largeur, c.largeur));
        // A text longer than one byte keeps its terminator within its field.
        if (c.largeur > 1) cible[c.largeur - 1] = '\0';
      }
    }
    // Advances by the stored width, not by what was copied, so that cut fields and the skipped
    // byte keep the next field in step.
    o += s.largeur;
  }
}

// "File<id>.inf" when it makes a bare name.
std::optional<std::string> nom_image(std::string_view id) {
  const std::string nom = "File" + std::string(id) + ".inf";
  // The embedded zero is looked for first because c_str() would hide what follows it from
  // Chemin_NomSimple.
  if (nom.find('\0') != std::string::npos || Chemin_NomSimple(nom.c_str()) == 0)
    return std::nullopt;
  return nom;
}

// An empty folder gives the bare name, hence a path relative to the current directory.
std::string chemin_dans(const char* dossier, const std::string& nom) {
  return *dossier == '\0' ? nom : std::string(dossier) + "/" + nom;
}

// Tested on the announced size, then again while reading, as the file may grow in between.
constexpr std::size_t kTailleMaxImage = 1024 * 1024;

// The image file's bytes, opened once without following a link; a regular file only.
std::optional<std::string> lire_image(const std::string& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat etat {};
  std::optional<std::string> contenu;
  if (::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode) &&
      static_cast<std::size_t>(etat.st_size) <= kTailleMaxImage) {
    std::string octets;
    std::array<char, 8192> morceau;
    ssize_t n = 0;
    while ((n = ::read(fd, morceau.data(), morceau.size())) > 0 &&
           octets.size() <= kTailleMaxImage)
      octets.append(morceau.data(), static_cast<std::size_t>(n));
    // Content is returned only when the end of the file was reached: a read error leaves n
    // negative, and passing the limit leaves it positive. An empty file gives an empty string, not
    // a failure.
    if (n == 0 && octets.size() <= kTailleMaxImage) contenu = std::move(octets);
  }
  ::close(fd);
  return contenu;
}

// A symbolic link counts as present even when its target is gone.
bool existe_sans_lien(const std::string& chemin) {
  struct stat etat {};
  return ::lstat(chemin.c_str(), &etat) == 0;
}

}  // namespace

ZonesFacture& ZonesFacture_Courantes() { return *espaces().courantes; }
ZonesFacture& ZonesFacture_Principales() { return espaces().principales; }
ZonesFacture& ZonesFacture_Secondaires() { return espaces().secondaires; }
void ZonesFacture_SelectionnerPrincipales() { espaces().courantes = &espaces().principales; }
void ZonesFacture_SelectionnerSecondaires() { espaces().courantes = &espaces().secondaires; }
void ZonesFacture_Vider(ZonesFacture& z) { z = ZonesFacture{}; }

// Clears the whole field first, because the image carries its full width and old characters would
// go with it. A text too long is cut to leave a terminator: "1234567" in 6 bytes gives "12345". A
// one-byte field takes its character without terminator. `texte` must not point into the field
// itself.
void ZonesFacture_Definir(char* champ, std::size_t taille, std::string_view texte) {
  if (champ == nullptr || taille == 0) return;
  std::memset(champ, 0, taille);
  const std::size_t n = std::min(texte.size(), taille > 1 ? taille - 1 : taille);
  std::memcpy(champ, texte.data(), n);
}

std::string FichierInf_Flux() {
  std::string flux(kVersionEcrite, kTailleVersion);
  flux.reserve(kTailleImageInf);
  ZonesFacture& z = ZonesFacture_Courantes();
  for (int i = 0; i < kNombreChamps; ++i) {
    const Id id = static_cast<Id>(i);
    const Champ& c = kChamps[id];
    if (c.entier) {
      int32_t v = 0;
      std::memcpy(&v, adresse(z, id), sizeof v);
      ecrire_entier(flux, v);
    } else {
      flux.append(adresse(z, id), c.largeur);
    }
  }
  return flux;
}

// Writes the plain image, not the scrambled one; a partial write counts as a failure.
int32_t FichierInf_Serialiser(int32_t memfichier) {
  const std::string flux = FichierInf_Flux();
  return MemFichier_Ecrire(memfichier, flux.data(), static_cast<int64_t>(flux.size())) ==
                 static_cast<int64_t>(flux.size())
             ? 1
             : 0;
}

// Compares the seven characters of the version, then requires at least the length of its layout;
// bytes beyond it are ignored, so padding left by the scrambling does no harm.
int32_t FichierInf_DecoderOctets(const void* octets, std::size_t taille) {
  ZonesFacture& z = ZonesFacture_Courantes();
  const auto* o = static_cast<const unsigned char*>(octets);
  const Version* version = nullptr;
  if (o != nullptr && taille >= kTailleVersion)
    for (const Version& v : versions())
      if (std::memcmp(o, v.texte, 7) == 0) {
        version = &v;
        break;
      }
  // An unknown or cut image leaves nothing of a previous invoice behind.
  if (version == nullptr || taille < longueur(version->disposition)) {
    ZonesFacture_Vider(z);
    return 0;
  }
  // Decoded into a fresh workspace, which gives remplir() its emptied target and replaces the
  // current one in a single assignment.
  ZonesFacture lu;
  remplir(lu, version->disposition, o + kTailleVersion);
  // The states stored in the image are overridden: a decoded invoice gets these whatever it held
  // when written, and kEtatValide is what EspaceFacture_Valide looks for.
  lu.ps.etat = kEtatRestaure;
  lu.benef.etat = kEtatRestaure;
  lu.assu.etat = kEtatRestaure;
  lu.fse.etat = kEtatValide;
  lu.fse.etat_impression = 0;
  z = lu;
  return 1;
}

// Decodes from the current position to the end of the memory file. Nothing left to read, or a
// short read, empties the current workspace and returns 0.
int32_t FichierInf_Decoder(int32_t memfichier) {
  const int64_t taille = MemFichier_Taille(memfichier) - MemFichier_Position(memfichier);
  std::string octets(taille > 0 ? static_cast<std::size_t>(taille) : 0, '\0');
  if (!octets.empty() && MemFichier_Lire(memfichier, octets.data(), taille) != taille) {
    ZonesFacture_Vider(ZonesFacture_Courantes());
    return 0;
  }
  return FichierInf_DecoderOctets(octets.data(), octets.size());
}

int32_t FichierInf_Ecrire(const char* dossier) {
  if (dossier == nullptr || RepertoireExiste(dossier) == 0) return 0;
  const auto nom = nom_image(ZonesFacture_Texte(ZonesFacture_Courantes().fse.fact_num));
  if (!nom) return 0;
  std::string flux = FichierInf_Flux();
  const std::size_t plain = flux.size();
  // Spare room for a scrambled form longer than the plain one; the length returned by
  // Brouiller_Blocs then fixes the size written.
  flux.resize(plain + 15, '\0');
  const int64_t brouille = Brouiller_Blocs(flux.data(), static_cast<int64_t>(plain), 0);
  if (brouille <= 0) return 0;
  flux.resize(static_cast<std::size_t>(brouille));
  namespace p = thelvane::plateforme;
  const std::string chemin = chemin_dans(dossier, *nom);
  // An image already on the disk with these bytes and this mode is not written and synced again.
  const mode_t mode = p::mode_sous_masque(0600);
  struct stat etat {};
  // A link or a file with another mode fails these tests and goes on to the replacement. The
  // comparison is made on scrambled bytes.
  if (::lstat(chemin.c_str(), &etat) == 0 && S_ISREG(etat.st_mode) &&
      (etat.st_mode & 07777) == mode && lire_image(chemin) == flux)
    return 1;
  return p::remplacer_fichier(chemin, flux, mode, true) == p::EchecRemplacement::aucun ? 1 : 0;
}

// A null argument, a missing folder, a refused name or an unreadable file returns 0 with the
// current workspace untouched, whereas an image that does not decode empties it. Callers must not
// take a 0 to mean an empty workspace.
int32_t FichierInf_Lire(const char* dossier, const char* id) {
  if (dossier == nullptr || id == nullptr || RepertoireExiste(dossier) == 0) return 0;
  const auto nom = nom_image(id);
  if (!nom) return 0;
  const std::string chemin = chemin_dans(dossier, *nom);
  // Noted before any extraction, as it decides below whether the file is deleted.
  const bool present = existe_sans_lien(chemin);
  if (!present && ArchiveFactures_Extraire(id, dossier, nom->c_str()) == 0)
    TraiterArchivesTar(dossier, nom->c_str());
  auto octets = lire_image(chemin);
  // An image taken from an archive does not stay in the folder.
  if (!present) ::unlink(chemin.c_str());
  if (!octets) return 0;
  // An image starting with "1.5" (1.52.00 or 1.54.00) is already plain; unscrambling it would
  // destroy it. Anything else is unscrambled in place before its version is compared.
  if (octets->compare(0, 3, "1.5") != 0)
    Debrouiller_Blocs(octets->data(), static_cast<int64_t>(octets->size()), 0);
  return FichierInf_DecoderOctets(octets->data(), octets->size());
}

// Leaves the main workspace selected, whichever was before. `id` and `date` must not point into
// the secondary workspace, which is emptied before they are read; a null one gives an empty field.
// The number set here names the file that EspaceFacture_EcrireSecondaire writes.
void EspaceFacture_PreparerSecondaire(int64_t, const char* id, const char* date) {
  ZonesFacture& secondaires = ZonesFacture_Secondaires();
  ZonesFacture_Vider(secondaires);
  ZonesFacture_SelectionnerPrincipales();
  ZonesFacture_Definir(secondaires.fse.fact_num, id != nullptr ? id : "");
  ZonesFacture_Definir(secondaires.fse.fact_date, date != nullptr ? date : "");
  secondaires.ps = ZonesFacture_Principales().ps;
}

// FichierInf_Ecrire works on the current workspace, hence the switch; the main one is selected
// again whether or not the write succeeded.
int32_t EspaceFacture_EcrireSecondaire(const char* dossier) {
  ZonesFacture_SelectionnerSecondaires();
  const int32_t ecrit = FichierInf_Ecrire(dossier);
  ZonesFacture_SelectionnerPrincipales();
  return ecrit;
}

// Looks at the main workspace even while the secondary one is selected.
int32_t EspaceFacture_Valide() {
  return ZonesFacture_Principales().fse.etat == kEtatValide ? 1 : 0;
}

// Cuts the number to fit and always terminates it, unlike ZonesFacture_Definir for a single byte:
// a size of 1 gives an empty string.
void EspaceFacture_Numero(char* numero, std::size_t taille) {
  if (numero == nullptr || taille == 0) return;
  const std::string_view n = ZonesFacture_Texte(ZonesFacture_Principales().fse.fact_num);
  const std::size_t k = std::min(n.size(), taille - 1);
  std::memcpy(numero, n.data(), k);
  numero[k] = '\0';
}
