// The counters: reading the last number, the next-number rule, check copies, commits and their
// verification. Every value read from a counter file or a check copy is checked against the
// bytes really there before it is compared; a short file is a difference, never a read past it.
#include "compteurs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "flux_xml.h"
#include "journal.h"
#include "liste_dossiers.h"
#include "profils.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSection = "KORUM-Orbile";
constexpr const char* kModule = "Fse/compteur";
constexpr std::size_t kTailleChemin = 1024;
constexpr std::size_t kTailleCleMax = 31;  // a per-practitioner key name, at most
constexpr mode_t kModeControle = 0644;

// One counter, as the table of the header describes it.
struct Compteur {
  const char* repertoire;  // working directory key of "Répertoires"
  const char* fichier;     // counter file in that directory
  const char* cle;         // key written
  const char* cles_lues[4];
  const char* controle;  // check copy in the same directory, or none
  const char* debut[2];  // range keys, accented then plain
  const char* fin[2];
  const char* defaut_debut;
  int64_t increment;
  int64_t plus_grand;
  std::size_t largeur;
  bool lettres;
  bool repli_profil;       // a missing counter file: the keys of the main profile
  bool copie_praticien;    // per-practitioner copy and verifications
  std::size_t decalage;    // offset of the value in the counter file and the check copy
  const char* nom;         // in the journal texts: "FSE", "lot de FSE", "lot de DRE"
};

constexpr Compteur kFSE{
    "FSE", "Numero.rpf", "Numero_FSE",
    {"Numéro_FSE"_w1252.c_str(), "Numero_FSE", nullptr, nullptr},
    "Numerob.rpf",
    {"Numéro_FSE_début"_w1252.c_str(), "Numero_FSE_debut"},
    {"Numéro_FSE_fin"_w1252.c_str(), "Numero_FSE_fin"},
    "0000", 9998, 999999999, 9, false, false, true, 27, "FSE"};

constexpr Compteur kLotsFSE{
    "Lots", "Numero.rpl", "Numero_Lots_FSE",
    {"Numéro_Lots"_w1252.c_str(), "Numero_Lots", "Numéro_Lots_FSE"_w1252.c_str(),
     "Numero_Lots_FSE"},
    "Numerob.rpl",
    {"Numéro_Lots_FSE_début"_w1252.c_str(), "Numero_Lots_FSE_debut"},
    {"Numéro_Lots_FSE_fin"_w1252.c_str(), "Numero_Lots_FSE_fin"},
    "000", 98, 999, 3, false, true, true, 32, "lot de FSE"};

constexpr Compteur kLotsDRE{
    "Lots", "Numero.rpl", "Numero_Lots_DRE",
    {"Numéro_Lots_DRE"_w1252.c_str(), "Numero_Lots_DRE", nullptr, nullptr},
    "Numeroc.rpl",
    {"Numéro_Lots_DRE_début"_w1252.c_str(), "Numero_Lots_DRE_debut"},
    {"Numéro_Lots_DRE_fin"_w1252.c_str(), "Numero_Lots_DRE_fin"},
    "AAA", 1756, 17576, 3, true, true, true, 32, "lot de DRE"};

constexpr Compteur kB2{
    "Fichiers", "Numero.rpb", "Numero_B2",
    {"Numéro_B2"_w1252.c_str(), "Numero_B2", nullptr, nullptr},
    nullptr,
    {"Numéro_B2_début"_w1252.c_str(), "Numero_B2_debut"},
    {"Numéro_B2_fin"_w1252.c_str(), "Numero_B2_fin"},
    "000", 98, 999, 3, false, true, false, 0, "B2"};

// The DRE lot value stands after the FSE lot line: "[KORUM-Orbile]\r\nNumero_Lots_FSE=ddd\r\n"
// then "Numero_Lots_DRE=".
constexpr std::size_t kDecalageDREApresFSE = 53;

std::string repertoire(const Compteur& c) {
  char d[kTailleChemin] = {};
  Chemin_RepertoireTravail(c.repertoire, d, sizeof d);
  return d;
}

bool repertoire_present(const std::string& d) {
  return !d.empty() && RepertoireExiste(d.c_str()) != 0;
}

// A key of the main profile's "KORUM-Orbile", accented form first, the plain form winning.
std::string lire_double(const char* const (&cles)[2], const char* defaut, const char* profil) {
  const std::string accent = Ini_LireCle(kSection, cles[0], defaut, profil);
  return Ini_LireCle(kSection, cles[1], accent.c_str(), profil);
}

int64_t entier(const std::string& texte) {
  int64_t v = 0;
  if (ChaineVersEntier(texte.c_str(), texte.size(), &v) != 0 || v < 0) return 0;
  return v;
}

int64_t valeur(const Compteur& c, const std::string& texte) {
  return c.lettres ? thelvane::fse::valeur_lettres(texte.c_str()) : entier(texte);
}

// The number with the counter's width, NUL-terminated (width + 1 bytes).
void ecrire_numero(const Compteur& c, int64_t n, char* numero) {
  if (c.lettres) {
    thelvane::fse::ecrire_lettres(n, numero);
    return;
  }
  std::snprintf(numero, c.largeur + 1, "%0*lld", static_cast<int>(c.largeur),
                static_cast<long long>(n));
}

std::string numero_texte(const Compteur& c, const char* numero) {
  return numero == nullptr ? std::string() : std::string(numero, strnlen(numero, c.largeur));
}

std::string cle_praticien(const Compteur& c, const char* profil) {
  const std::string identifiant = Ini_LireCle("PS", "Identifiant", "", profil);
  std::string cle = std::string(c.cle) + "_" + identifiant;
  if (cle.size() > kTailleCleMax) cle.resize(kTailleCleMax);
  return cle;
}

// Up to `n` bytes of the file at `decalage`: fewer (or none) when the file is shorter or
// cannot be read.
std::string lire_a(const std::string& chemin, std::size_t decalage, std::size_t n) {
  std::string lu;
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lu;
  lu.resize(n);
  const ssize_t r = ::pread(fd, lu.data(), n, static_cast<off_t>(decalage));
  ::close(fd);
  lu.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
  return lu;
}

std::size_t taille_fichier(const std::string& chemin) {
  const std::optional<std::string> t = Fichier_LireTout(chemin);
  return t ? t->size() : 0;
}

void signaler(const char* message, const std::string& nom, const std::string& detail, int ligne) {
  Journal_Ecrire(0, message, nom.c_str(), detail.c_str());
  const std::string texte = nom + " " + detail;
  Incident_Rapporter(0, message, texte.c_str(), kModule, ligne);
}

// The range of a counter: its first value (0 taken as 1) and the value after which it
// restarts, as the next-number rule reads them.
struct Plage {
  int64_t premier = 0;
  int64_t fin = -1;
};

Plage plage(const Compteur& c, const char* profil) {
  Plage p;
  p.premier = valeur(c, lire_double(c.debut, c.defaut_debut, profil));
  // A last key that is set but not a number reads as 0: the range is then the shortest.
  const std::string texte_fin = lire_double(c.fin, "", profil);
  p.fin = texte_fin.empty() ? -1 : valeur(c, texte_fin);
  return p;
}

int64_t apres(const Compteur& c, const Plage& p, int64_t dernier) {
  return thelvane::fse::numero_suivant(dernier, p.premier, p.fin, c.increment, c.plus_grand);
}

// Whether invoice number `n` is held by an invoice: its index is in the invoice folder (the
// index is put in place after the parts, once they are whole, and leaves with them). Such a
// number is taken whatever the counter says: a stop after the invoice was written and before
// its number was stored leaves the counter behind, and the number given again would write
// another invoice over it. Parts without their index are an invoice that was not written: its
// number stays free, and the next invoice of that number writes them again.
bool facture_presente(const std::string& d, const std::string& n) {
  struct stat s;
  return ::lstat((d + "/File" + n + ".hif").c_str(), &s) == 0;
}

// The first number after `dernier` that no invoice holds, going round the range once; nothing
// when every number of the range is taken. The scan ends at the first free number, so it reads
// at most one name more than the invoices the folder holds.
std::optional<int64_t> premier_libre(const Compteur& c, const Plage& p, const std::string& d,
                                     int64_t dernier) {
  const int64_t depart = apres(c, p, dernier);
  int64_t n = depart;
  char texte[16] = {};
  for (;;) {
    ecrire_numero(c, n, texte);
    if (!facture_presente(d, texte)) return n;
    n = apres(c, p, n);
    if (n == depart) return std::nullopt;
  }
}

// An invoice the counter had not caught up with was written whole (its index is the last of its
// files), but the stop may have fallen before its dossier reached the dossier list: the dossier
// its index names is recorded now, so that the host asking again for that dossier is told it
// was invoiced, as it would have been had nothing stopped. A dossier the list already gives to
// an invoice is left as it is.
void inscrire_dossier(const std::string& d, const std::string& n) {
  const std::string index = d + "/File" + n + ".hif";
  struct stat s;
  if (::lstat(index.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return;
  const std::string dossier = Ini_LireCle(n.c_str(), "Dossier", "", index.c_str());
  if (dossier.empty() || ListeDossiers_ContientFacture(d.c_str(), n.c_str()) != 0) return;
  char trouve[16] = {};
  if (ListeDossiers_ChercherFacture(d.c_str(), dossier.c_str(),
                                    static_cast<int32_t>(dossier.size()), trouve,
                                    sizeof trouve) != 0)
    return;
  if (ListeDossiers_Ajouter(d.c_str(), n.c_str(), dossier.c_str()) == 0)
    Journal_Ecrire(0, "Dossier inscrit apres coupure", n.c_str(), dossier.c_str());
}

int32_t lire(const Compteur& c, char* numero, const char* profil) {
  if (numero == nullptr) return 0;
  const int64_t premier = valeur(c, lire_double(c.debut, c.defaut_debut, profil));
  char defaut[16] = {};
  ecrire_numero(c, premier == 0 ? 0 : premier - 1, defaut);

  std::string trouve = defaut;
  const std::string d = repertoire(c);
  if (repertoire_present(d)) {
    std::string chemin = d + "/" + c.fichier;
    // Another station may have written it since the engine last read it.
    Ini_ViderSiModifie(chemin.c_str());
    if (c.repli_profil && FichierExiste(chemin.c_str()) == 0) chemin = profil;
    for (const char* cle : c.cles_lues)
      if (cle != nullptr)
        trouve = Ini_LireCle(kSection, cle, trouve.c_str(), chemin.c_str(),
                             static_cast<uint32_t>(c.largeur + 1));
  }
  std::memcpy(numero, trouve.c_str(), trouve.size() + 1);

  // Every invoice number of the range is held by an invoice: numbering would write over one.
  if (&c == &kFSE && repertoire_present(d) &&
      !premier_libre(c, plage(c, profil), d, valeur(c, trouve))) {
    signaler(">>> compteur FSE : aucun numero libre", trouve, d, __LINE__);
    return 0;
  }
  if (!c.copie_praticien) return 1;
  const std::string copie = Ini_LireCle(kSection, cle_praticien(c, profil).c_str(), "", profil);
  // The counter file gave no number while this practitioner has numbered before: numbering
  // again from the start would reuse numbers.
  return !copie.empty() && trouve == defaut ? 0 : 1;
}

void suivant(const Compteur& c, char* numero, const char* profil) {
  if (numero == nullptr) return;
  const Plage p = plage(c, profil);
  const int64_t dernier = valeur(c, numero_texte(c, numero));
  int64_t n = apres(c, p, dernier);
  const std::string d = &c == &kFSE ? repertoire(c) : std::string();
  if (repertoire_present(d)) {
    // An invoice number is never one whose invoice is on the disk: the counter left behind by a
    // stop catches up, the invoices it passes having their dossiers recorded.
    const int64_t libre = premier_libre(c, p, d, dernier).value_or(n);
    char texte[16] = {};
    for (int64_t pris = n; pris != libre; pris = apres(c, p, pris)) {
      ecrire_numero(c, pris, texte);
      inscrire_dossier(d, texte);
    }
    n = libre;
  }
  ecrire_numero(c, n, numero);
}

std::string chemin_controle(const Compteur& c, const std::string& d) {
  return d + "/" + c.controle;
}

std::string entete_controle(const Compteur& c) {
  return std::string("[") + kSection + "]\r\n" + c.cle + "=";
}

void ecrire_controle(const Compteur& c, const char* numero) {
  const std::string d = repertoire(c);
  if (numero == nullptr || !repertoire_present(d)) return;
  namespace pf = thelvane::plateforme;
  const std::string chemin = chemin_controle(c, d);
  const std::string octets = entete_controle(c) + numero_texte(c, numero);
  if (pf::remplacer_fichier(chemin, octets, pf::mode_conserve(chemin, kModeControle), true) !=
      pf::EchecRemplacement::aucun)
    Trace_Analyse("Copie de controle %s non ecrite\n", chemin.c_str());
}

int32_t verifier(const Compteur& c, const char* numero) {
  const std::string d = repertoire(c);
  if (!repertoire_present(d)) return 1;
  const std::string attendu = numero_texte(c, numero);
  const std::string lu = lire_a(chemin_controle(c, d), c.decalage, c.largeur);
  if (lu == attendu && lu.size() == c.largeur) return 1;
  const std::string message = std::string(">>> erreur val compteur ") + c.nom;
  signaler(message.c_str(), attendu, lu, __LINE__);
  return 0;
}

// Where the value stands in the counter file once written.
std::size_t decalage_relu(const Compteur& c, const std::string& chemin) {
  if (&c != &kLotsDRE) return c.decalage;
  return taille_fichier(chemin) < kDecalageDREApresFSE ? c.decalage : kDecalageDREApresFSE;
}

// A counter file ends its last line with CR LF, as it always read ("[KORUM-Orbile]", CR LF,
// then each key line and its CR LF). The profile engine ends a text right after its last line:
// the line end is appended to the file it has just put on disk. A file cut before it (a stop
// between the two writes, or a file of an older version) reads the same.
void terminer_par_crlf(const std::string& chemin) {
  const int f = ::open(chemin.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0) return;
  char fin[2] = {};
  const off_t taille = ::lseek(f, 0, SEEK_END);
  const bool termine = taille >= 2 && ::pread(f, fin, 2, taille - 2) == 2 && fin[0] == '\r' &&
                       fin[1] == '\n';
  if (taille > 0 && !termine && ::write(f, "\r\n", 2) != 2)
    Trace_Analyse("Compteur %s : fin de ligne non ecrite\n", chemin.c_str());
  ::close(f);
}

void ecrire(const Compteur& c, const char* numero, const char* profil) {
  const std::string d = repertoire(c);
  if (numero == nullptr || !repertoire_present(d)) return;
  const std::string n = numero_texte(c, numero);
  const std::string chemin = d + "/" + c.fichier;
  if (Ini_EcrireClesSynchronise(chemin.c_str(), {{kSection, c.cle, n.c_str()}}) == 0)
    Trace_Analyse("Compteur %s non ecrit\n", chemin.c_str());
  else
    terminer_par_crlf(chemin);
  if (!c.copie_praticien) return;
  Ini_EcrireCleSurDisque(kSection, cle_praticien(c, profil).c_str(), n.c_str(), profil);
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Verif_compteur", 1, profil) == 0) return;
  const std::string relu = lire_a(chemin, decalage_relu(c, chemin), c.largeur);
  if (relu != n) {
    const std::string message = std::string(">>> erreur ecr compteur ") + c.nom;
    signaler(message.c_str(), n, chemin, __LINE__);
  }
  verifier(c, numero);
}

std::string chemin_rps() {
  const std::string d = repertoire(kFSE);
  return repertoire_present(d) ? d + "/Numero.rps" : std::string();
}

}  // namespace

namespace thelvane::fse {

int64_t numero_suivant(int64_t dernier, int64_t premier, int64_t fin, int64_t increment,
                       int64_t plus_grand) {
  if (premier <= 0) premier = 1;
  int64_t dernier_permis = fin >= 0 ? fin : plus_grand;
  dernier_permis = std::min(std::max(dernier_permis, premier + increment), plus_grand);
  const int64_t n = dernier + 1;
  return n < premier || n > dernier_permis ? premier : n;
}

int64_t valeur_lettres(const char* texte) {
  if (texte == nullptr || strnlen(texte, 4) != 3) return 0;
  int64_t v = 0;
  for (int i = 0; i < 3; ++i) {
    if (texte[i] < 'A' || texte[i] > 'Z') return 0;
    v = v * 26 + (texte[i] - 'A');
  }
  return v + 1;
}

// Value n is the three letters of n - 1 in base 26; 0 (the default before "AAA") comes out as
// "AA@", which reads back as 0.
void ecrire_lettres(int64_t valeur, char* numero) {
  int64_t v = valeur - 1;
  for (int i = 2; i >= 0; --i) {
    numero[i] = static_cast<char>('A' + v % 26);
    v /= 26;
  }
  numero[3] = '\0';
}

}  // namespace thelvane::fse

int32_t Compteur_FSE_Lire(char* numero, const char* profil) { return lire(kFSE, numero, profil); }
int32_t Compteur_LotsFSE_Lire(char* numero, const char* profil) {
  return lire(kLotsFSE, numero, profil);
}
int32_t Compteur_LotsDRE_Lire(char* numero, const char* profil) {
  return lire(kLotsDRE, numero, profil);
}
void Compteur_B2_Lire(char* numero, const char* profil) { lire(kB2, numero, profil); }

void Compteur_FSE_LireBornes(char* numero, const char* profil) { suivant(kFSE, numero, profil); }
void Compteur_LotsFSE_Suivant(char* numero, const char* profil) {
  suivant(kLotsFSE, numero, profil);
}
void Compteur_LotsDRE_Suivant(char* numero, const char* profil) {
  suivant(kLotsDRE, numero, profil);
}
void Compteur_B2_Suivant(char* numero, const char* profil) { suivant(kB2, numero, profil); }

void Compteur_FSE_EcrireControle(const char* numero) { ecrire_controle(kFSE, numero); }
void Compteur_LotsFSE_EcrireControle(const char* numero) { ecrire_controle(kLotsFSE, numero); }
void Compteur_LotsDRE_EcrireControle(const char* numero) { ecrire_controle(kLotsDRE, numero); }

void Compteur_FSE_Ecrire(const char* numero, const char* profil) { ecrire(kFSE, numero, profil); }
void Compteur_LotsFSE_Ecrire(const char* numero, const char* profil) {
  ecrire(kLotsFSE, numero, profil);
}
void Compteur_LotsDRE_Ecrire(const char* numero, const char* profil) {
  ecrire(kLotsDRE, numero, profil);
}
void Compteur_B2_Ecrire(const char* numero) { ecrire(kB2, numero, Chemin_ProfilPrincipal()); }

int32_t Compteur_FSE_VerifierControle(const char* numero) { return verifier(kFSE, numero); }
int32_t Compteur_LotsFSE_VerifierControle(const char* numero) {
  return verifier(kLotsFSE, numero);
}
int32_t Compteur_LotsDRE_VerifierControle(const char* numero) {
  return verifier(kLotsDRE, numero);
}

int32_t Compteur_FSE_NumeroImpose(char* numero) {
  const char* profil = Chemin_ProfilPrincipal();
  char chemin[kTailleChemin] = {};
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil) != 0) {
    for (const char* xml : {"Actes.xml", "OBActes.xml"}) {
      if (Chemin_Interface(xml, chemin, sizeof chemin) != 0 && ConvertirXMLEnPar(chemin) != 0)
        std::remove(chemin);
    }
  }
  if (Chemin_Interface("Actes.par", chemin, sizeof chemin) == 0 &&
      Chemin_Interface("OBActes.par", chemin, sizeof chemin) == 0)
    return 1;
  char impose[11] = {};
  GetPrivateProfileString("Facture", "Numero", "", impose, sizeof impose, chemin);
  if (impose[0] == '\0') return 1;
  if (numero != nullptr) std::memcpy(numero, impose, sizeof impose);
  return 0;
}

int32_t Compteur_FSE_LireRps(char* tampon) {
  if (tampon == nullptr) return 0;
  tampon[0] = '\0';
  const std::string chemin = chemin_rps();
  if (chemin.empty()) return 0;
  Ini_ViderSiModifie(chemin.c_str());
  return GetPrivateProfileString(kSection, "Numero_FSE", "", tampon, 10, chemin.c_str()) > 0 ? 1
                                                                                           : 0;
}

int32_t Compteur_FSE_EcrireRps(const char* valeur) {
  const std::string chemin = chemin_rps();
  if (valeur == nullptr || chemin.empty()) return 0;
  return Ini_EcrireClesSynchronise(chemin.c_str(), {{kSection, "Numero_FSE", valeur}});
}
