// NOEMIE payment statements: the statement split into sections and lines, each section decoded
// into its report, payment file, "Noemie.par" section and the invoices' files.
//
// Every text that grows with the statement (lines, report, lists, identifications, the RSP
// groups of a data file) is a growable buffer: a record line of 262 bytes or a section of
// thousands of invoices never writes past an end. Fields are read within the line's real
// length: a short record gives short or empty fields, never a read beyond it.
//
// The payment file's and "Noemie.par"'s keys of a section are gathered while the section is
// decoded and written once at its end (the result is the file the key-by-key writes would
// leave); an invoice index file is written through the profile engine while its invoice is
// decoded and flushed when the invoice closes.
//
// A statement is split whole before any section is decoded: a file cut inside a section's
// records, or ending on bytes that make no section, is refused whole ("non traité" says what
// happened: nothing of it was applied). "Noemie.par" is the host's file: the sections of a
// statement are written into a private copy of it made beside it (the program's temporary
// form), which takes the file's place in one rename once the invoices are marked. The statement
// itself takes its taken name only after that: a run killed anywhere leaves either the
// statement waiting (the next run takes it) or the host's file holding it.
#include "noemie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "archives_jour.h"
#include "cache_historique.h"
#include "chemins.h"
#include "commandes_lots.h"
#include "configuration_api.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichier_donnees.h"
#include "fichiers_memoire.h"
#include "flux_xml.h"
#include "id_facture.h"
#include "journal_recettes.h"
#include "liste_dossiers.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "ressources.h"
#include "restauration_archive.h"
#include "resultat_fenetre.h"
#include "retour_fichier.h"
#include "retours_commun.h"
#include "services_pont.h"
#include "tables_tab.h"
#include "tar.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
namespace r = thelvane::retours;

namespace {

constexpr std::size_t kTailleEntete = 128;   // header and trailer records
constexpr std::size_t kContenuMax = 255;     // content of a record, its '@' excluded
constexpr char kSansNumero[] = "_________";  // an invoice number that is not nine digits
constexpr std::size_t kRetourMax = 15;       // `Retour` with the refusal codes appended

// ---------------------------------------------------------------------------------------------
// Fields of a line. A record line is "TTT/NN:<content>": position p (from 6) of the record as
// transmitted is byte p + 1 of the line (from 0). Header and trailer lines are the records as
// transmitted: position p is byte p - 1.

std::string_view champ(std::string_view ligne, std::size_t debut, std::size_t fin) {
  const std::size_t i = debut + 1;
  if (i >= ligne.size() || fin < debut) return {};
  return ligne.substr(i, std::min(fin - debut + 1, ligne.size() - i));
}

char position(std::string_view ligne, std::size_t p) {
  return p + 1 < ligne.size() ? ligne[p + 1] : '\0';
}

std::string_view brut(std::string_view ligne, std::size_t debut, std::size_t fin) {
  const std::size_t i = debut - 1;
  if (i >= ligne.size() || fin < debut) return {};
  return ligne.substr(i, std::min(fin - debut + 1, ligne.size() - i));
}

std::string_view sans_blancs(std::string_view v) {
  const std::size_t d = v.find_first_not_of(' ');
  if (d == std::string_view::npos) return {};
  const std::size_t f = v.find_last_not_of(' ');
  return v.substr(d, f - d + 1);
}

std::string_view sans_blancs_finaux(std::string_view v) {
  const std::size_t f = v.find_last_not_of(' ');
  return f == std::string_view::npos ? std::string_view() : v.substr(0, f + 1);
}

bool chiffres(std::string_view v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An unsigned digit string in cents (blanks around it ignored; anything else reads 0), made
// negative by an 'N' at the sign position.
double montant(std::string_view v, char signe = ' ') {
  v = sans_blancs(v);
  double valeur = 0;
  if (chiffres(v) && v.size() <= 15)
    valeur = static_cast<double>(std::strtoll(std::string(v).c_str(), nullptr, 10)) / 100.0;
  return signe == 'N' ? -valeur : valeur;
}

bool nul(double v) { return std::fabs(v) < 0.005; }

std::string decimales(double v, int n = 2) {
  if (nul(v)) v = 0;
  char t[64];
  std::snprintf(t, sizeof t, "%.*f", n, v);
  return t;
}

// "JJ/MM/AA" of a JJMMAA text (a short one gives what it holds).
std::string date_lisible(std::string_view jjmmaa) {
  std::string d(jjmmaa.substr(0, std::min<std::size_t>(2, jjmmaa.size())));
  if (jjmmaa.size() > 2)
    d.append("/").append(jjmmaa.substr(2, std::min<std::size_t>(2, jjmmaa.size() - 2)));
  if (jjmmaa.size() > 4) d.append("/").append(jjmmaa.substr(4, 2));
  return d;
}

std::string aammjj(std::string_view jjmmaa) {
  if (jjmmaa.size() < 6) return std::string(jjmmaa);
  return std::string(jjmmaa.substr(4, 2)) + std::string(jjmmaa.substr(2, 2)) +
         std::string(jjmmaa.substr(0, 2));
}

void ajouter_liste(std::string& liste, std::string_view element) {
  if (!liste.empty()) liste += '+';
  liste.append(element);
}

int norme_de(std::string_view texte) {
  return chiffres(texte) ? std::atoi(std::string(texte).c_str()) : 0;
}

bool norme_supportee(int n) {
  for (int s : {531, 534, 536, 572, 573, 576, 577, 578, 580, 603, 613, 900, 908})
    if (n == s) return true;
  return false;
}

bool norme_erreur(int n) { return n == 900 || n == 908; }

// Cuts a text before the layout code that precedes the first `marque` found from its fourth
// byte on (the code is the three bytes 0xFF 0x81 c). The marque counts only where a segment
// begins, right after such a code: the code's own last byte may be the same byte (0x3E is ">"),
// and a cut there would take the character before the code with it.
// True when it cut.
bool couper_avant(std::string& texte, char marque) {
  for (std::size_t p = texte.find(marque, 3); p != std::string::npos;
       p = texte.find(marque, p + 1)) {
    if (texte[p - 3] == '\xFF' && texte[p - 2] == '\x81') {
      texte.resize(p - 3);
      return true;
    }
  }
  return false;
}

std::string code_mise_en_page(unsigned char code, unsigned char c) {
  return std::string{'\xFF', static_cast<char>(code), static_cast<char>(c)};
}

std::string a_la_tabulation(unsigned char largeur) { return code_mise_en_page(0x81, largeur); }

char parametre(const char* cle, const char* defaut) { return r::parametre(cle, defaut); }

std::string profil_lire(const char* section, const char* cle, const char* defaut,
                        const std::string& fichier, uint32_t taille = 8192) {
  return Ini_LireCle(section, cle, defaut, fichier.c_str(), taille);
}

std::string table(std::string_view code, int32_t colonne, const char* nom) {
  char sortie[256];
  const std::string c(code);
  if (Table_Lire(c.c_str(), c.size(), colonne, nom, sortie, sizeof sortie) != 1) return {};
  return sortie;
}

// ---------------------------------------------------------------------------------------------
// One profile section's keys gathered in the order they were first written.
struct ClesSection {
  std::vector<std::pair<std::string, std::string>> cles;
  std::string& operator[](const std::string& cle) {
    for (auto& [k, v] : cles)
      if (k == cle) return v;
    cles.emplace_back(cle, std::string());
    return cles.back().second;
  }
  void ecrire(const std::string& section, const std::string& fichier) const {
    for (const auto& [k, v] : cles)
      WritePrivateProfileString(section.c_str(), k.c_str(), v.c_str(), fichier.c_str());
  }
};

// ---------------------------------------------------------------------------------------------
// Index files of the invoice directory, of its "bak" sibling and of that sibling's archives.

struct IndexFacture {
  std::string chemin;
  std::string numero;
  bool trouve = false;        // written only when found (and NOEMIE_FSE is "O")
  bool de_l_archive = false;  // taken out of an archive: goes back when its invoice closes
};

IndexFacture chercher_index(const std::string& numero) {
  IndexFacture index;
  index.numero = numero;
  if (numero == kSansNumero) return index;
  const std::string nom = "File" + numero + ".hif";
  const std::string fse = r::repertoire("FSE");
  const std::string bak = fse + "bak";
  const bool noemie_fse = parametre("NOEMIE_FSE", "O") == 'O';
  if (r::fichier_existe(fse + "/" + nom)) {
    index.chemin = fse + "/" + nom;
  } else if (r::fichier_existe(bak + "/" + nom)) {
    index.chemin = bak + "/" + nom;
  } else if (noemie_fse) {
    index.chemin = bak + "/" + nom;
    if (ArchiveFactures_ExtraireEtRetirer(numero.c_str(), bak.c_str(), nom.c_str()) == 1) {
      index.de_l_archive = true;
    } else if (parametre("NOEMIE_FSE_hors_cache", "N") == 'O') {
      Archive_DefinirRestauration(bak.c_str(), nom.c_str());
      index.de_l_archive =
          ParcourirRepertoire(bak.c_str(), "*.tar", Archive_RestaurerFichier) != 0 &&
          r::fichier_existe(index.chemin);
    }
    if (!index.de_l_archive) index.chemin.clear();
  }
  index.trouve = noemie_fse && !index.chemin.empty();
  return index;
}

// The offset where the next entry of a tar archive goes: behind the last entry, over the zero
// blocks that other writers end an archive with.
int64_t fin_des_entrees(int32_t archive) {
  const int64_t taille = Fichier_Taille(archive);
  int64_t position = 0;
  char entete[kTailleBlocTar];
  while (position + static_cast<int64_t>(kTailleBlocTar) <= taille) {
    Fichier_Positionner(archive, position);
    if (Fichier_Lire(archive, entete, sizeof entete) != static_cast<int64_t>(sizeof entete) ||
        entete[0] == '\0')
      break;
    char champ_taille[13] = {};
    std::memcpy(champ_taille, entete + 124, 12);
    const int64_t donnees = Tar_OctalVersEntier(champ_taille);
    if (donnees < 0 || donnees > taille) return taille;
    const int64_t blocs =
        (donnees + static_cast<int64_t>(kTailleBlocTar) - 1) / static_cast<int64_t>(kTailleBlocTar);
    position += static_cast<int64_t>(kTailleBlocTar) * (1 + blocs);
  }
  return std::min(position, taille);
}

// Puts an index taken out of an archive back into "Fact<first 8 of its Date>.tar" of its folder
// (opened for update, else created) and deletes it; left in place when the archive cannot take
// it.
void remettre_en_archive(IndexFacture& index) {
  if (!index.de_l_archive) return;
  index.de_l_archive = false;
  Ini_ViderSiModifie(index.chemin.c_str(), true);
  const std::string date =
      profil_lire(index.numero.c_str(), "Date", "", index.chemin, 64).substr(0, 8);
  const std::size_t barre = index.chemin.rfind('/');
  const std::string archive = index.chemin.substr(0, barre + 1) + "Fact" + date + ".tar";
  int32_t slot = Fichier_Ouvrir(archive.c_str(), 1, 1);
  if (slot < 0) {
    // A new archive of invoice indexes is for the owner alone.
    slot = Fichier_Ouvrir(archive.c_str(), 0, 1);
    if (slot >= 0) ::chmod(archive.c_str(), 0600);
  }
  if (slot < 0) return;
  Fichier_Positionner(slot, fin_des_entrees(slot));
  const bool ajoute = Tar_AjouterFichier(slot, index.chemin.c_str()) == 1;
  const bool ferme = Fichier_Fermer(slot) == 0;
  if (ajoute && ferme) Ini_Supprimer(index.chemin.c_str());
}

// ---------------------------------------------------------------------------------------------
// The groups of an RSP block, in the zone wire format (zone_groupes.h): one group of one field.
void ajouter_groupe(std::vector<uint8_t>& zone, uint16_t id, std::string_view valeur) {
  uint8_t longueur_champ[8];
  const uint64_t lc = KOB_Put_length(valeur.size(), longueur_champ);
  uint8_t longueur_groupe[8];
  const uint64_t lg = KOB_Put_length(lc + valeur.size(), longueur_groupe);
  zone.push_back(static_cast<uint8_t>(id >> 8));
  zone.push_back(static_cast<uint8_t>(id & 0xFF));
  zone.insert(zone.end(), longueur_groupe, longueur_groupe + lg);
  zone.insert(zone.end(), longueur_champ, longueur_champ + lc);
  zone.insert(zone.end(), valeur.begin(), valeur.end());
}

// "TTTNN<content>" of a line "TTT/NN:<content>" and its group 7000 + type; false for a line
// whose type is not three digits.
bool groupe_de_ligne(std::vector<uint8_t>& zone, std::string_view ligne) {
  const std::string_view type = ligne.substr(0, 3);
  if (!chiffres(type) || type.size() != 3) return false;
  std::string valeur(type);
  valeur.append(ligne.substr(std::min<std::size_t>(4, ligne.size()), 2));
  if (ligne.size() > 7) valeur.append(ligne.substr(7));
  ajouter_groupe(zone, static_cast<uint16_t>(7000 + std::atoi(std::string(type).c_str())), valeur);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The private copy of "Noemie.par" that a statement's sections are written into.

namespace rt = thelvane::runtime;

class CopieInterface {
 public:
  explicit CopieInterface(std::string fichier) : fichier_(std::move(fichier)) {
    // Keys the engine still holds for the file go to it first: the copy starts from the disk.
    Ini_ViderSiModifie(fichier_.c_str(), true);
    std::string contenu;
    struct stat s {};
    if (::lstat(fichier_.c_str(), &s) == 0) {
      // A link or a file of several names in the host's folder is never read nor replaced.
      std::optional<std::string> lu = rt::lire_sur(fichier_, UINT64_MAX);
      if (!lu) return;
      contenu = std::move(*lu);
    }
    std::string modele = thelvane::plateforme::modele_temporaire(fichier_);
    // mkstemp's 0600: the file names the beneficiaries.
    const int fd = ::mkstemp(modele.data());
    if (fd < 0) return;
    bool ecrit = true;
    for (std::size_t fait = 0; ecrit && fait < contenu.size();) {
      const ssize_t n = ::write(fd, contenu.data() + fait, contenu.size() - fait);
      ecrit = n > 0;
      if (ecrit) fait += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ecrit = false;
    if (!ecrit) {
      ::unlink(modele.c_str());
      return;
    }
    copie_ = modele;
  }
  ~CopieInterface() {
    if (copie_.empty()) return;
    Ini_ViderSiModifie(copie_.c_str());
    ::unlink(copie_.c_str());
  }
  CopieInterface(const CopieInterface&) = delete;
  CopieInterface& operator=(const CopieInterface&) = delete;

  // The copy to write into; empty when it could not be made (nothing is written then).
  const std::string& chemin() const { return copie_; }

  // The copy, synced, renamed over the host's file; then its XML form when asked. With a
  // `remise` path, the reference of the copy's bytes is written there first: a run killed after
  // the rename, before its statement is set aside, finds the host's file holding them and only
  // sets the statement aside (its lines are never listed twice).
  void valider(const std::string& remise = {}) {
    if (copie_.empty()) return;
    Ini_ViderSiModifie(copie_.c_str(), true);
    Ini_ViderSiModifie(copie_.c_str());
    const int fd = ::open(copie_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synchronise = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synchronise) return;
    if (!remise.empty()) {
      const std::optional<std::string> octets = rt::lire_sur(copie_, UINT64_MAX);
      if (!octets ||
          thelvane::plateforme::remplacer_fichier(remise, r::reference_retour(*octets),
                                                  thelvane::plateforme::mode_sous_masque(0644),
                                                  true) != thelvane::plateforme::EchecRemplacement::aucun)
        return;
    }
    if (::rename(copie_.c_str(), fichier_.c_str()) != 0) return;
    copie_.clear();
    Ini_Revalider(fichier_.c_str());
    if (r::parametre("FluxXML", "N") == 'O') ConvertirParEnXML(fichier_.c_str());
  }

 private:
  std::string fichier_;
  std::string copie_;
};

// The copy of the statement being dumped (none outside a dump: a section decoded alone writes
// its own copy).
struct EtatNoemie {
  CopieInterface* copie = nullptr;
  // Where the statement being dumped records that the host's file holds it (empty outside a
  // dump of a taken statement).
  std::string remise;
};
EtatNoemie& etat_noemie() {
  static EtatNoemie e;
  return e;
}

// ---------------------------------------------------------------------------------------------
// The decoding of one section.

// The key of an invoice's section that lists the references of the statement sections that
// marked it: a section decoded again (its statement left waiting by a kill, taken again by the
// next run) does not mark it twice.
constexpr const char* kCleReleves = "Releves_NOEMIE";

// A section's reference: the first 16 hexadecimal digits of the SHA-256 of its lines.
std::string reference_de(const std::vector<std::string>& lignes) {
  std::string texte;
  for (const std::string& l : lignes) texte.append(l).append("\n");
  return thelvane::retours::reference_retour(texte);
}

class Decodeur {
 public:
  Decodeur(uint16_t numero, const std::vector<std::string>& lignes, std::string interface)
      : lignes_(lignes), numero_section_(numero), noemie_(std::move(interface)) {}

  void decoder(std::string& rapport, int32_t& nombre) {
    preparer();
    for (std::size_t i = 0; i < lignes_.size() && !arret_; ++i) examiner(i);
    remettre_en_archive(index_);
    terminer();
    rapport = std::move(rapport_);
    nombre = lignes_rapport_;
  }

 private:
  // Report.
  void col(int n) { rapport_ += code_mise_en_page(0x80, static_cast<unsigned char>(n + 32)); }
  void texte(std::string_view t) { rapport_.append(t); }
  void titres(std::initializer_list<std::pair<int, std::string_view>> colonnes) {
    for (const auto& [c, t] : colonnes) {
      col(c);
      texte(t);
    }
  }
  void ligne() {
    rapport_ += '+';
    ++lignes_rapport_;
  }

  // Index file of the current invoice (written only when found, and once per section: an
  // invoice whose index already holds this section's reference was marked by an earlier run
  // that a kill stopped before the statement was taken).
  bool index_ok() const { return index_.trouve && !deja_marquee_; }
  std::string index_lire(const char* section, const char* cle, const char* defaut = "") {
    return profil_lire(section, cle, defaut, index_.chemin);
  }
  void index_ecrire(const char* cle, const char* valeur) {
    WritePrivateProfileString(numero_.c_str(), cle, valeur, index_.chemin.c_str());
  }
  void tarification(const char* cle, const std::string& element) {
    Ini_AjouterListe("Tarification", cle, element.c_str(), index_.chemin.c_str());
  }
  std::string info_lire() {
    char info[1024];
    Ini_LireBrouille(numero_.c_str(), "Info", "", info, sizeof info, index_.chemin.c_str());
    return info;
  }
  void info_ecrire(const std::string& info) {
    Ini_EcrireBrouille(numero_.c_str(), "Info", info.c_str(), index_.chemin.c_str());
  }
  // Whether the invoice's index already holds this section's reference.
  bool marquee_par_section() {
    if (reference_section_.empty()) return false;
    const std::string releves = profil_lire(numero_.c_str(), kCleReleves, "", index_.chemin);
    std::string_view reste(releves);
    while (!reste.empty()) {
      const std::size_t plus = reste.find('+');
      if (reste.substr(0, plus) == reference_section_) return true;
      if (plus == std::string_view::npos) break;
      reste.remove_prefix(plus + 1);
    }
    return false;
  }

  // A return letter written unless the key already reads "E".
  void etat_sauf_erreur(const char* cle, const char* lettre) {
    if (index_lire(numero_.c_str(), cle) != "E") index_ecrire(cle, lettre);
  }
  void paiement(const char* mode, const std::string& somme, const std::string& code,
                const std::string& libelle) {
    tarification("Mode_paiement", mode);
    tarification("Paiement", somme);
    tarification("Date_paiement", date_paiement_lisible());
    tarification("Code_refus", code);
    tarification("Libelle_refus", libelle);
  }

  std::string date_paiement_lisible() const { return date_lisible(date_paiement_); }

  void preparer() {
    const std::string rsp =
        profil_lire("KORUM-Orbile", "Fichier_RSP", "", Chemin_ProfilPrincipal(), 64);
    char numero[8];
    std::snprintf(numero, sizeof numero, "%03u", static_cast<unsigned>(numero_section_));
    identifiant_ = rsp.substr(0, 3) + numero;
    arl_ = r::repertoire("ARL");
    hip_section_ = identifiant_;
    hip_ = arl_ + "/File" + identifiant_ + ".hip";
    Ini_Supprimer(hip_.c_str());
    hip_actif_ = parametre("NOEMIE_HIP", "O") == 'O';
    reference_section_ = reference_de(lignes_);
    if (!noemie_.empty()) detail_ = profil_lire(identifiant_.c_str(), "Detail", "", noemie_);
  }

  void examiner(std::size_t i) {
    const std::string& l = lignes_[i];
    const std::string_view type = std::string_view(l).substr(0, 3);
    if (type == "000") entete(l);
    if (arret_) return;
    if (type == "020") mandataire_ = champ(l, 6, 20);
    if (type == "040") destinataire_ = champ(l, 6, 20);
    if ((type == "070" || type == "071") && !date_faite_) date(l, type == "071");
    if (type == "080") lot_ = champ(l, 12, 14);
    const bool debut_facture = type == "100" || type == "102" || type == "105";
    if (debut_facture) facture(l, i);
    if (type == "102") date_facture(l);
    if (type == "103") beneficiaire(l);
    if (type == "110") {
      nir_ = champ(l, 6, 18);
      prescriptions_ouvertes_ = true;
    }
    if (type == "120") beneficiaire_580(l);
    if (type == "100" || type == "102") {
      ajouter_liste(mandataires_, mandataire_);
      ajouter_liste(destinataires_, destinataire_);
      ajouter_liste(lots_, lot_);
    }
    if (type == "010") ajouter_liste(amc_, champ(l, 6, 13));
    part(l, type);
    if (type == "210" || type == "212" || type == "216") acte(l);
    if (type == "220") ligne_acte(l, kActe220);
    if (type == "250") operation(l);
    if (type == "261") paiement_261(l);
    if (type == "262") beneficiaire_periodique(l);
    if (type == "290") refus(l);
    if (type == "294") rejet(l);
    if (type == "990") fin_facture(l);
    if (type == "999") fin_section(l);
  }

  // "000": the emitter and the norm.
  void entete(std::string_view l) {
    debut_cadre_ = lignes_rapport_;
    norme_ = norme_de(brut(l, 62, 64));
    if (!norme_supportee(norme_)) {
      char message[128];
      std::snprintf(message, sizeof message, "%s", "Référence %d non supportée"_w1252.c_str());
      char texte_boite[160];
      std::snprintf(texte_boite, sizeof texte_boite, message, norme_);
      Pont_BoiteMessage(0, texte_boite, "Décodage NOEMIE"_w1252.c_str(),
                        thelvane::coquille::kBoiteAvertissement);
      arret_ = true;
      return;
    }
    const std::string_view type = brut(l, 4, 5);
    const std::string_view debut = brut(l, 6, 11);
    const bool sans_numero = debut == "      " || debut == "000000";
    const std::string regime(brut(l, 12, 13)), caisse(brut(l, 14, 16)), centre(brut(l, 17, 19));
    bool caisse_amo = false;
    if (sans_numero) {
      if (type == "CP") {
        caisse_amo = true;
      } else {
        static constexpr std::string_view kTypes[] = {"CT", "MA", "SR", "CF", "RP", "EN",
                                                      "RM", "CM", "BF", "CE", "CI", "AN",
                                                      "SE", "PB", "CC", "SM"};
        if (std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes))
          caisse_amo = table(regime, 1, "TypeDest") == type;
      }
    }
    std::string affiche, emetteur;
    if (caisse_amo) {
      affiche = regime + "  " + caisse + "  " + centre;
      emetteur = regime + " " + caisse + " " + centre;
      fonds_ = regime + caisse + centre;
      payeur_ = "AO";
    } else {
      emetteur = std::string(sans_numero ? brut(l, 12, 19) : brut(l, 6, 19));
      affiche = emetteur;
      payeur_ = "AC";
    }
    col(5);
    texte("Emetteur : ");
    texte(affiche);
    hip_cles_["Info"] = emetteur;
    par_cles_["Regime"] = emetteur;
  }

  // "070" / "071": the payment date block and the column titles.
  void date(std::string_view l, bool virement) {
    date_faite_ = true;
    date_paiement_ = std::string(champ(l, 6, 11));
    hip_cles_["Date"] = "20" + aammjj(date_paiement_);
    par_cles_["Date"] = date_paiement_lisible();
    col(80);
    texte("Date : ");
    texte(date_paiement_lisible());
    ligne();
    texte(" ");
    if (hip_section_ == identifiant_) {
      hip_section_ = aammjj(date_paiement_) + "_" + identifiant_;
      hip_ = arl_ + "/File" + hip_section_ + ".hip";
      if (!mandataire_.empty()) hip_cles_["Mandataire"] = mandataire_;
    }
    if (virement) {
      const std::string texte_virement(champ(l, 12, 75));
      col(5);
      texte("Virement : ");
      texte(texte_virement);
      hip_cles_["Virement"] = texte_virement;
      hip_cles_["Payeur_AMC"] = std::string(champ(l, 76, 85));
      par_cles_["Virement"] = texte_virement;
      par_cles_["Payeur_AMC"] = std::string(champ(l, 76, 85));
    }
    ligne();
    texte(" ");
    ligne();
    if (norme_ == 580) {
      titres({{3, "N° Facture"_w1252},
              {24, "Date"},
              {38, "Bénéficiaire / code"_w1252},
              {76, "Détails / libellé"_w1252},
              {144, "Montants"}});
    } else if (norme_erreur(norme_)) {
      titres({{3, "N° Facture"_w1252}, {25, "Code"}, {40, "Libellé d'erreur"_w1252}});
    } else {
      titres({{3, "N° Facture"_w1252},
              {18, "Bénéficiaire"_w1252},
              {95, "Date des Soins"},
              {115, "Nature"},
              {135, "Coef."},
              {144, "Montants"}});
    }
    ligne();
    texte(" ");
    ligne();
  }

  // "100", "102", "105": an invoice begins.
  void facture(std::string_view l, std::size_t i) {
    remettre_en_archive(index_);
    if (index_.trouve) Ini_ViderSiModifie(index_.chemin.c_str());
    const std::string_view numero =
        (norme_ == 578 || norme_ == 908) ? champ(l, 12, 20) : champ(l, 6, 14);
    numero_ = numero.size() == 9 && chiffres(numero) ? std::string(numero) : kSansNumero;
    col(3);
    texte(numero_);
    ajouter_liste(liste_, numero_);
    index_ = chercher_index(numero_);
    deja_marquee_ = index_.trouve && marquee_par_section();
    if (!index_.chemin.empty() && !deja_marquee_)
      Noemie_StockerRetours(lignes_, i, index_.chemin.c_str());
    if (norme_erreur(norme_)) {
      hip_cles_["Erreur"] = "E";
      par_cles_["Erreur"] = "E";
      if (index_ok()) index_ecrire("Retour", "E");
      if (parametre("Invalide_dossiers", "N") == 'O' && numero_ != kSansNumero)
        ListeDossiers_Retirer(r::repertoire("FSE").c_str(), numero_.c_str());
    } else if (norme_ == 580) {
      if (index_ok()) etat_sauf_erreur(payeur_ == "AC" ? "RetourDRE" : "RetourFSE", "D");
    } else {
      hip_cles_["Erreur"] = "0";
      par_cles_["Erreur"] = "0";
      if (index_ok()) etat_sauf_erreur("Retour", "O");
    }
    prescriptions_ouvertes_ = true;
    total_amo_ = total_amc_ = total_operations_ = 0;
    etat_amo_ = etat_amc_ = '\0';
    close_ = false;
    date_montree_ = false;
    identification_facture_.clear();
  }

  void identifier(std::string_view entree, bool plus) {
    for (std::string* id : {&identification_section_, &identification_facture_}) {
      if (plus && !id->empty()) *id += '+';
      id->append(entree);
    }
  }

  // "102": the invoice's date.
  void date_facture(std::string_view l) {
    const std::string_view d = champ(l, 31, 36);
    if (d != "000000") {
      col(22);
      texte(date_lisible(d));
      date_montree_ = true;
    }
    identifier("d=" + std::string(d) + "/", true);
  }

  // "103": the beneficiary.
  void beneficiaire(std::string_view l) {
    const std::string nom(sans_blancs(champ(l, 108, 132))), prenom(sans_blancs(champ(l, 133, 147)));
    col(38);
    texte(nom + "  " + prenom);
    ligne();
    col(76);
    texte(date_lisible(champ(l, 101, 106)) + " (" + std::string(champ(l, 107, 107)) + ")");
    col(100);
    texte(std::string(champ(l, 6, 18)) + " " + std::string(champ(l, 19, 20)));
    identifier("n=" + nom + "/p=" + prenom + "/a=" + std::string(champ(l, 101, 107)) +
                   "/i=" + std::string(champ(l, 6, 18)) + "/",
               false);
  }

  // "120": the beneficiary of norm 580.
  void beneficiaire_580(std::string_view l) {
    const std::string nom(sans_blancs(champ(l, 13, 37))), prenom(sans_blancs(champ(l, 38, 52)));
    col(22);
    texte(nom + "  " + prenom);
    identifier(
        "n=" + nom + "/p=" + prenom + "/a=" + std::string(champ(l, 6, 12)) + "/i=" + nir_ + "/",
        true);
  }

  // "198" and "199": the statutory and complementary shares; a 198 line stays open until the
  // next record that is neither.
  void part(std::string_view l, std::string_view type) {
    if (type == "198") {
      const double m = montant(champ(l, 15, 22), position(l, 23));
      col(147);
      texte(decimales(m));
      total_amo_ += m;
      etat_amo_ = position(l, 14);
      date_montree_ = false;
      ligne_198_ouverte_ = true;
    } else if (type == "199") {
      ligne();
      ligne_198_ouverte_ = false;
      const double m = montant(champ(l, 15, 22), position(l, 23));
      col(147);
      texte(decimales(m));
      total_amc_ += m;
      etat_amc_ = position(l, 14);
      identifier("c=" + std::string(champ(l, 24, 33)) + "/", false);
      ligne();
    } else if (ligne_198_ouverte_) {
      ligne();
      ligne_198_ouverte_ = false;
    }
  }

  void montants(double a1, double a3) {
    total_amo_ += a1;
    col(147);
    texte(decimales(a1));
    ligne();
    total_amc_ += a3;
    col(147);
    texte(decimales(a3));
    ligne();
  }

  // Where an act line's fields sit: its date (6 characters) and the report column for it, its
  // act code (3) and column, its coefficient in hundredths (5) and its sign, the statutory
  // amount taking the 8 positions before the sign.
  struct DispositionActe {
    int colonne_date;
    std::size_t date;
    int colonne_code;
    std::size_t code, coefficient, signe;
  };
  static constexpr DispositionActe kActe{99, 22, 124, 62, 70, 61};     // 210, 212, 216
  static constexpr DispositionActe kActe220{125, 16, 135, 56, 64, 55};

  void ligne_acte(std::string_view l, const DispositionActe& d) {
    col(d.colonne_date);
    texte(date_lisible(champ(l, d.date, d.date + 5)));
    col(d.colonne_code);
    texte(champ(l, d.code, d.code + 2));
    col(136);
    texte(decimales(montant(champ(l, d.coefficient, d.coefficient + 4)), 1));
    const char signe = position(l, d.signe);
    montants(montant(champ(l, d.signe - 8, d.signe - 1), signe) + montant(champ(l, 91, 98), signe),
             montant(champ(l, 102, 109), signe));
  }

  // "210", "212", "216": an act line with its prescription, start and end dates.
  void acte(std::string_view l) {
    if (prescriptions_ouvertes_) ajouter_liste(prescriptions_, date_lisible(champ(l, 16, 21)));
    ajouter_liste(dates_, date_lisible(champ(l, 22, 27)) + "-" + date_lisible(champ(l, 28, 33)));
    ligne_acte(l, kActe);
    prescriptions_ouvertes_ = false;
  }

  // "250": an operation on the invoice (duplicate, recovery...).
  void operation(std::string_view l) {
    std::string detail = detail_;
    if (!detail.empty()) detail += '+';
    detail += numero_ + " ";
    if (date_montree_ && rapport_.size() > 11) rapport_.resize(rapport_.size() - 11);
    col(22);
    texte(date_lisible(champ(l, 18, 23)));
    const std::string reference(champ(l, 8, 17));
    col(40);
    texte(reference);
    if (reference_.empty() || reference_ != reference) {
      reference_ = reference;
      reference_facture_ = numero_;
    }
    if (numero_ == kSansNumero) numero_ = reference_facture_;
    detail += reference + "/";
    const std::string operation(champ(l, 24, 26));
    std::string libelle = table(operation, 2, "Oppdette");
    if (libelle.empty()) libelle = operation;
    col(76);
    texte(libelle);
    detail += operation + "/";
    if (operation == "ODL" && index_ok()) {
      std::string info = info_lire();
      couper_avant(info, '*');
      std::string message = table(operation, 1, "Oppdette");
      if (message.empty()) message = "Doublon";
      info_ecrire(r::info_ajouter(info, {a_la_tabulation(0x3E), "< Message : ", message}));
      WritePrivateProfileString("Tarification", "Total_AMO", "0.00", index_.chemin.c_str());
      WritePrivateProfileString("Tarification", "Total_AMC", "0.00", index_.chemin.c_str());
    }
    identification_facture_ += "x=" + libelle + "/";
    const std::string recuperation(champ(l, 27, 29));
    std::string libelle_recuperation = table(recuperation, 2, "Operecup");
    if (libelle_recuperation.empty()) libelle_recuperation = recuperation;
    col(110);
    texte(libelle_recuperation);
    detail += recuperation + "/";
    identification_facture_ += "y=" + libelle_recuperation + "/";
    const double m = montant(champ(l, 30, 37), position(l, 38));
    total_operations_ += m;
    col(147);
    texte(decimales(m));
    detail += decimales(m);
    detail_ = detail;
    par_cles_["Detail"] = detail_;
    ligne();
  }

  // "261": a payment line.
  void paiement_261(std::string_view l) {
    const std::string code(champ(l, 6, 10));
    col(22);
    texte("Paiement (" + code + ")");
    for (std::string* id : {&identification_section_, &identification_facture_}) {
      if (id->size() > 9) id->resize(9);
      *id += "d=" + date_paiement_ + "/x=" + code + "/";
    }
    const double m = montant(champ(l, 11, 18));
    total_amo_ += m;
    col(147);
    texte(decimales(m));
    ligne();
  }

  // "262": the beneficiary of a periodic payment.
  void beneficiaire_periodique(std::string_view l) {
    col(3);
    texte("Bénéf."_w1252);
    col(22);
    texte(sans_blancs(champ(l, 11, 90)));
    col(76);
    texte(date_lisible(champ(l, 106, 111)) + " (" + std::string(champ(l, 112, 112)) + ")");
    col(110);
    texte(std::string(champ(l, 91, 103)) + " " + std::string(champ(l, 104, 105)));
    col(147);
    switch (position(l, 113)) {
      case 'A':
        texte("(annuel)");
        break;
      case 'H':
        texte("(hebdomadaire)");
        break;
      case 'M':
        texte("(mensuel)");
        break;
      case 'P':
        texte("(ponctuel)");
        break;
      case 'S':
        texte("(semestriel)");
        break;
      case 'T':
        texte("(trimestriel)");
        break;
      default:
        break;
    }
    ligne();
  }

  // "290": the refusal of the invoice's payment; only the first of an invoice is recorded.
  void refus(std::string_view l) {
    (payeur_ == "AC" ? etat_amc_ : etat_amo_) = 'R';
    if (refus_vu_) return;
    const std::string code(sans_blancs_finaux(champ(l, 8, 17)));
    const std::string libelle(sans_blancs(champ(l, 18, 97)));
    if (index_ok()) {
      tarification("Date_paiement", date_paiement_lisible());
      tarification("Mode_paiement", payeur_);
    }
    col(27);
    texte(code);
    ajouter_liste(hip_cles_["Liste"], numero_ + "  " + code + ":");
    if (!liste_.empty()) liste_ += ' ';
    liste_ += "E" + code + "-";
    if (index_ok()) {
      const std::string retour = index_lire(numero_.c_str(), "Retour");
      if (retour.size() + code.size() <= kRetourMax)
        index_ecrire("Retour", (retour + code).c_str());
      info_ecrire(r::info_ajouter(info_lire(), {" [", code, "]"}));
      tarification("Code_refus", code);
      tarification("Paiement", "0.00");
    }
    col(40);
    texte(libelle);
    hip_cles_["Liste"] += libelle;
    liste_ += libelle;
    if (index_ok()) tarification("Libelle_refus", libelle);
    ligne();
    refus_vu_ = true;
  }

  // "294": the rejection of the invoice or of one of its lines.
  void rejet(std::string_view l) {
    const std::string code(sans_blancs_finaux(champ(l, 6, 15)));
    const std::string libelle(sans_blancs(champ(l, 16, 95)));
    if (index_ok()) {
      tarification("Date_paiement", date_paiement_lisible());
      tarification("Mode_paiement", payeur_);
    }
    col(3);
    texte("Rejet");
    col(17);
    texte(code);
    if (index_ok()) {
      const char* cle = norme_ != 580 ? "Retour" : payeur_ == "AC" ? "RetourDRE" : "RetourFSE";
      index_ecrire(cle, "E");
    }
    ajouter_liste(hip_cles_["Liste"], numero_ + "  " + code + ":");
    if (!refus_vu_ && !identification_facture_.empty()) identification_facture_ += '+';
    if (!liste_.empty()) liste_ += ' ';
    liste_ += "E" + code + "-";
    if (index_ok()) {
      tarification("Paiement", "0.00");
      tarification("Code_refus", code);
    }
    if (position(l, 96) == 'F') texte(" (facture)");
    if (position(l, 96) == 'L') texte(" (prestation)");
    ligne();
    col(10);
    texte(libelle);
    hip_cles_["Liste"] += " " + libelle;
    liste_ += libelle + "/";
    if (index_ok()) {
      std::string info = info_lire();
      couper_avant(info, '*');
      info_ecrire(r::info_ajouter(info, {a_la_tabulation(0x3E), "> Message : ", libelle}));
      tarification("Libelle_refus", libelle);
    }
    ligne();
    refus_vu_ = true;
  }

  // The return state of the invoice from its state letters and what remains to be paid.
  void etat_retour() {
    double reste_amo = 0, reste_amc = 0, reste_assure = 0;
    const bool dre =
        CalculerTotauxFacture(index_.chemin.c_str(), &reste_amo, &reste_amc, &reste_assure) == 1;
    const char a = etat_amo_, c = etat_amc_;
    if (!dre) {
      const char* lettre = nullptr;
      if (a == 'P' && c == 'P' && nul(reste_amo) && nul(reste_amc))
        lettre = "O";
      else if ((a == 'P' && c == 'P') || a == 'D' || c == 'D')
        lettre = "D";
      else if (a == 'R' || c == 'R')
        lettre = "E";
      else if (nul(reste_amo) && nul(reste_amc))
        lettre = "O";
      if (lettre != nullptr) index_ecrire("RetourFSE", lettre);
      return;
    }
    if (index_lire(numero_.c_str(), "RetourFSE") == "E" && c == 'P') {
      char message[256];
      std::snprintf(
          message, sizeof message, "%s%s",
          "Il est nécessaire de générer une DRE d'annulation pour la facture : "_w1252.c_str(),
          numero_.c_str());
      CapturerSignalement(0, message, "Suite à retour NOEMIE"_w1252.c_str(),
                          thelvane::coquille::kBoiteAvertissement, 1);
    }
    const auto lettre = [](char etat, double reste) -> const char* {
      if (etat == 'P' && nul(reste)) return "O";
      if (etat == 'D' || etat == 'P') return "D";
      if (etat == 'R') return "E";
      return nullptr;
    };
    if (const char* l = lettre(a, reste_amo)) index_ecrire("RetourFSE", l);
    if (const char* l = lettre(c, reste_amc)) index_ecrire("RetourDRE", l);
  }

  // "990": the invoice ends.
  void fin_facture(std::string_view l) {
    if (l.size() >= 6 && l.substr(4, 2) == "03" && norme_ == 580) date_faite_ = false;
    if (prescriptions_ouvertes_) ajouter_liste(prescriptions_, "Néant"_w1252);
    if (!close_) fermer_facture(l);
    prescriptions_ouvertes_ = false;
    refus_vu_ = false;
    close_ = true;
    if (index_.trouve) Ini_ViderSiModifie(index_.chemin.c_str());
    remettre_en_archive(index_);
  }

  void fermer_facture(std::string_view l) {
    if (norme_ == 534 || norme_ == 578) {
      const double m = montant(champ(l, 34, 41));
      (payeur_ == "AC" ? total_amc_ : total_amo_) += m;
      col(147);
      texte(decimales(m));
      ligne();
    }
    if (norme_erreur(norme_)) return;
    if (index_ok()) {
      std::string info = info_lire();
      couper_avant(info, '*');
      info = r::info_ajouter(info, {a_la_tabulation(0x3E), "* Reste : "});
      info_ecrire(info);
      const std::string neant = "N\xE9" "ant";
      if (!nul(total_amo_)) paiement("AO", decimales(total_amo_), neant, neant);
      if (!nul(total_amc_)) paiement("AC", decimales(total_amc_), neant, neant);
      etat_retour();
      double reste_amo = 0, reste_amc = 0, reste_assure = 0;
      CalculerTotauxFacture(index_.chemin.c_str(), &reste_amo, &reste_amc, &reste_assure);
      // Nothing left to pay: a rejection's message gives way to the remainder.
      if (nul(reste_amo) && nul(reste_amc) && couper_avant(info, '>'))
        info = r::info_ajouter(info, {a_la_tabulation(0x3E), "* Reste : "});
      info = r::info_ajouter(info, {decimales(reste_amo), "E ", decimales(reste_amc), "E ",
                                    decimales(reste_assure), "E"});
      info_ecrire(info);
      // Last of the invoice's keys, in the same rewrite of its index file as its payments.
      if (!reference_section_.empty())
        Ini_AjouterListe(numero_.c_str(), kCleReleves, reference_section_.c_str(),
                         index_.chemin.c_str());
      const std::size_t barre = index_.chemin.rfind('/');
      Cache_MettreAJourEntree(index_.chemin.substr(0, barre).c_str(), index_.chemin.c_str(),
                              numero_.c_str());
    }
    const std::string date = date_paiement_lisible();
    const bool paye = !nul(total_amo_) || !nul(total_amc_);
    if (paye) {
      ajouter_liste(hip_cles_["Liste"], numero_ + "  " + decimales(total_amo_) + ",");
      liste_ += " " + decimales(total_amo_) + "-";
    }
    // The receipts of an invoice marked by an earlier run were journaled by it.
    const bool journal = !deja_marquee_;
    if (journal && !nul(total_amo_))
      JournaliserRecette(date.c_str(), numero_.c_str(), decimales(total_amo_).c_str(), "AO",
                         fonds_.c_str());
    if (paye) hip_cles_["Liste"] += decimales(total_amc_);
    if (!nul(total_operations_))
      ajouter_liste(hip_cles_["Liste"], numero_ + "  " + decimales(total_operations_));
    if (paye) liste_ += decimales(total_amc_);
    hip_cles_["Identification"] = identification_facture_;
    if (journal && !nul(total_amc_))
      JournaliserRecette(date.c_str(), numero_.c_str(), decimales(total_amc_).c_str(), "AC",
                         fonds_.c_str());
    if (journal && !nul(total_operations_))
      JournaliserRecette(date.c_str(), numero_.c_str(), decimales(total_operations_).c_str(), "MFI",
                         fonds_.c_str());
  }

  // "999": the section's frame and total.
  void fin_section(std::string_view l) {
    const auto position_cadre = [](int32_t v) {
      return std::string{static_cast<char>(v % 224 + 32), static_cast<char>(v / 224 + 32)};
    };
    const int32_t v = 4 * debut_cadre_ + 18;
    rapport_ += "\xFF\xC9\x20\x20" + position_cadre(v) + "\xFF\xCB\xC0\x20" + position_cadre(v);
    rapport_ += "\xFF\xD4\x20\x20" + position_cadre(4 * debut_cadre_ + 12) + "\xFF\xD6\xC0\x20" +
                position_cadre(4 * lignes_rapport_ + 4);
    texte(" ");
    ligne();
    if (norme_ != 578 && !norme_erreur(norme_)) {
      const std::string total = decimales(montant(brut(l, 85, 95)));
      col(5);
      texte("Total : " + total);
      hip_cles_["Info"] += a_la_tabulation(0x40) + total + "E";
      par_cles_["Total"] = total;
      ligne();
    }
    texte(" ");
    ligne();
    remettre_en_archive(index_);
    CacheHistorique_Supprimer(arl_.c_str());
  }

  // The section's keys, then the list lines appended to "Noemie.par".
  void terminer() {
    if (index_.trouve) Ini_ViderSiModifie(index_.chemin.c_str());
    if (hip_actif_ && !hip_cles_.cles.empty()) {
      Ini_Supprimer(hip_.c_str());
      // Payment files and "Noemie.par" name the beneficiaries: for the owner alone.
      Ini_PreparerFichierPrive(hip_.c_str());
      hip_cles_.ecrire(hip_section_, hip_);
      Ini_ViderSiModifie(hip_.c_str());
    }
    if (noemie_.empty()) return;
    par_cles_.ecrire(identifiant_, noemie_);
    Ini_ViderSiModifie(noemie_.c_str(), true);
    ajouter_lignes_noemie();
  }

  std::string identification_ecrite() const {
    if (GetPrivateProfileInt(Ini_SectionParametres(), "VersionNoemie.par", 0,
                             Chemin_ProfilPrincipal()) != 0)
      return identification_section_;
    std::string sortie;
    std::string_view reste(identification_section_);
    bool premiere = true;
    while (true) {
      const std::size_t plus = reste.find('+');
      std::string_view entree = reste.substr(0, plus);
      if (!premiere) sortie += '+';
      premiere = false;
      if (!entree.empty() && entree.back() == '/') entree.remove_suffix(1);
      bool premier_champ = true;
      while (true) {
        const std::size_t barre = entree.find('/');
        const std::string_view c = entree.substr(0, barre);
        if (!premier_champ) sortie += '/';
        premier_champ = false;
        if (c.size() > 2) sortie.append(c.substr(2));
        if (barre == std::string_view::npos) break;
        entree.remove_prefix(barre + 1);
      }
      if (plus == std::string_view::npos) break;
      reste.remove_prefix(plus + 1);
    }
    return sortie;
  }

  void ajouter_lignes_noemie() {
    FILE* f = std::fopen(noemie_.c_str(), "r+b");
    if (f == nullptr) return;
    std::fseek(f, 0, SEEK_END);
    const long taille = std::ftell(f);
    std::string ajout;
    if (taille > 1) {
      char fin[2] = {};
      std::fseek(f, taille - 2, SEEK_SET);
      if (std::fread(fin, 1, 2, f) == 2 && !(fin[0] == '\r' && fin[1] == '\n')) ajout += "\r\n";
    }
    const auto ligne_cle = [&](const char* cle, const std::string& valeur, bool toujours) {
      if (toujours || !valeur.empty()) ajout.append(cle).append(valeur).append("\r\n");
    };
    ligne_cle("Liste=", liste_, true);
    ligne_cle("Mandataire=", mandataires_, false);
    ligne_cle("Destinataire=", destinataires_, false);
    ligne_cle("Lot=", lots_, false);
    if (!identification_section_.empty())
      ligne_cle("Identification=", identification_ecrite(), true);
    ligne_cle("AMC=", amc_, false);
    ligne_cle("Prescription=", prescriptions_, false);
    ligne_cle("Dates=", dates_, false);
    std::fseek(f, 0, SEEK_END);
    std::fwrite(ajout.data(), 1, ajout.size(), f);
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    // The engine's copy no longer matches the file.
    Ini_Revalider(noemie_.c_str());
  }

  const std::vector<std::string>& lignes_;
  uint16_t numero_section_;
  bool arret_ = false;

  std::string rapport_;
  int32_t lignes_rapport_ = 0;
  int32_t debut_cadre_ = 0;

  std::string identifiant_, arl_, hip_, hip_section_, noemie_;
  bool hip_actif_ = true;
  ClesSection hip_cles_, par_cles_;

  int norme_ = 0;
  std::string payeur_ = "AC", fonds_;
  std::string date_paiement_;
  bool date_faite_ = false;
  std::string mandataire_, destinataire_, lot_, nir_;
  std::string reference_, reference_facture_;

  std::string numero_ = kSansNumero;
  IndexFacture index_;
  std::string reference_section_;
  bool deja_marquee_ = false;
  double total_amo_ = 0, total_amc_ = 0, total_operations_ = 0;
  char etat_amo_ = '\0', etat_amc_ = '\0';
  bool prescriptions_ouvertes_ = false, close_ = false, refus_vu_ = false, date_montree_ = false;
  bool ligne_198_ouverte_ = false;

  std::string liste_, mandataires_, destinataires_, lots_, identification_section_,
      identification_facture_, amc_, prescriptions_, dates_, detail_;
};

// ---------------------------------------------------------------------------------------------
// The statement split into sections.

enum class Etat { entete, enregistrements, controle_fin };

int32_t fichier_endommage(int64_t fenetre) {
  KOB_Err_Message(
      fenetre,
      "Fin de fichier non atteinte : fichier rsp vraisemblablement endommagé non traité"_w1252
          .c_str(),
      "Erreur de décode NOEMIE"_w1252.c_str(), thelvane::coquille::kBoiteErreur);
  return 1;
}

void traiter_section(int64_t fenetre, uint16_t numero, const std::vector<std::string>& lignes,
                     uint64_t taille_statement) {
  Fen_AjouterChaine(fenetre, "\n\nVidage NOEMIE :\n");
  for (const std::string& l : lignes) {
    Fen_AjouterTexte(fenetre, l.data(), static_cast<int64_t>(l.size()));
    Fen_AjouterChaine(fenetre, "\n");
  }
  std::string rapport;
  rapport.reserve(std::max<uint64_t>(131071, taille_statement) / 8);
  int32_t nombre = 0;
  DecoderNoemie(numero, lignes, &rapport, &nombre);
  int32_t lignes_liste = 0;
  char* liste = Resultat_Liste(rapport, &lignes_liste);
  if (liste == nullptr) throw std::bad_alloc();
  Resultat_Definir(lignes_liste, liste, "Vidage NOEMIE", 0);
  Resultat_Sortir("RSP");
}

// The statement's sections, each as its lines; nothing when the file is cut inside a section's
// records (a section left waiting for its trailer is not decoded).
std::optional<std::vector<std::vector<std::string>>> sections_de(std::string_view texte) {
  std::vector<std::vector<std::string>> sections;
  std::vector<std::string> lignes;
  Etat etat = Etat::entete;
  int precedent = 0;
  std::size_t i = 0;
  while (i < texte.size()) {
    if (etat == Etat::entete) {
      if (texte.size() - i < kTailleEntete) return std::nullopt;
      lignes.emplace_back(texte.substr(i, kTailleEntete));
      i += kTailleEntete;
      etat = Etat::enregistrements;
      precedent = 0;
      continue;
    }
    if (etat == Etat::controle_fin && texte.substr(i, 3) == "999") {
      if (texte.size() - i < kTailleEntete) return std::nullopt;
      lignes.emplace_back(texte.substr(i, kTailleEntete));
      i += kTailleEntete;
      sections.push_back(std::move(lignes));
      lignes.clear();
      etat = Etat::entete;
      continue;
    }
    // A record: type, number, content up to its '@'.
    if (texte.size() - i < 5) return std::nullopt;
    const std::string_view type = texte.substr(i, 3), numero = texte.substr(i + 3, 2);
    i += 5;
    const std::size_t arobase = texte.find('@', i);
    if (arobase == std::string_view::npos) return std::nullopt;
    const std::size_t n = std::min(arobase - i, kContenuMax);
    std::string ligne;
    ligne.reserve(7 + n);
    ligne.append(type).append("/").append(numero).append(":").append(texte.substr(i, n));
    lignes.push_back(std::move(ligne));
    i += n;
    if (i < texte.size() && texte[i] == '@') ++i;
    const int nombre = chiffres(numero) ? std::atoi(std::string(numero).c_str()) : 0;
    if (nombre == 1 && precedent >= 2) {
      etat = Etat::controle_fin;
    } else {
      etat = Etat::enregistrements;
      precedent = nombre;
    }
  }
  if (etat == Etat::enregistrements) return std::nullopt;
  return sections;
}

// Sets the copy of the statement being dumped for the time of the dump.
class CopieEnCours {
 public:
  explicit CopieEnCours(CopieInterface& copie) { etat_noemie().copie = &copie; }
  ~CopieEnCours() { etat_noemie().copie = nullptr; }
  CopieEnCours(const CopieEnCours&) = delete;
  CopieEnCours& operator=(const CopieEnCours&) = delete;
};

int32_t vider(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* donnees = nullptr;
  uint64_t taille = 0;
  if (zone == nullptr || KOB_Find_field(30, 1, 1, zone, longueur, &donnees, &taille) == 0)
    return fichier_endommage(fenetre);
  const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
  // Split whole before anything is applied: a damaged file changes nothing.
  const auto sections = sections_de(texte);
  if (!sections) return fichier_endommage(fenetre);
  if (sections->empty()) return 0;
  CopieInterface copie(Chemin_FichierInterfaceTexte("Noemie.par"));
  {
    const CopieEnCours en_cours(copie);
    uint16_t numero = 1;
    for (const std::vector<std::string>& lignes : *sections)
      traiter_section(fenetre, numero++, lignes, taille);
  }
  copie.valider(etat_noemie().remise);
  return 0;
}

// The file beside a waiting statement that records, by the reference of its bytes, the host's
// file that holds the statement: "<statement>.remis".
std::string chemin_remise(const std::string& attente) {
  return attente.empty() ? std::string() : attente + ".remis";
}

// Whether the host's file is the one a run of this statement left before a kill.
bool deja_remis(const std::string& remise) {
  const std::optional<std::string> attendu = rt::lire_sur(remise, 64);
  if (!attendu || attendu->empty()) return false;
  const std::optional<std::string> interface =
      rt::lire_sur(Chemin_FichierInterfaceTexte("Noemie.par"), UINT64_MAX);
  return interface && r::reference_retour(*interface) == *attendu;
}

// The statement takes its taken name once decoded, damaged or not: it is not read again. A
// statement whose lines the host's file already holds (a run killed between the two renames)
// is only set aside.
int32_t noemie_vider(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  const std::string remise = chemin_remise(Retour_EnAttente());
  if (!remise.empty() && r::fichier_existe(remise)) {
    if (deja_remis(remise)) {
      if (r::parametre("FluxXML", "N") == 'O')
        ConvertirParEnXML(Chemin_FichierInterfaceTexte("Noemie.par").c_str());
      if (Retour_MarquerPris() == 0) ::unlink(remise.c_str());
      return 0;
    }
    ::unlink(remise.c_str());
  }
  etat_noemie().remise = remise;
  const int32_t statut = Noemie_VidageFichier(fenetre, zone, longueur);
  etat_noemie().remise.clear();
  if (Retour_MarquerPris() == 0 && !remise.empty()) ::unlink(remise.c_str());
  return statut;
}

}  // namespace

int32_t Noemie_VidageFichier(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  try {
    return vider(fenetre, zone, longueur);
  } catch (const std::bad_alloc&) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "Décode NOEMIE"_w1252.c_str(),
                    thelvane::coquille::kBoiteErreur);
    return 1;
  }
}

int32_t DecoderNoemie(uint16_t section, const std::vector<std::string>& lignes,
                      std::string* rapport, int32_t* lignes_rapport) {
  std::string vide;
  int32_t nombre = 0;
  std::optional<CopieInterface> seule;
  CopieInterface* copie = etat_noemie().copie;
  if (copie == nullptr) copie = &seule.emplace(Chemin_FichierInterfaceTexte("Noemie.par"));
  Decodeur(section, lignes, copie->chemin()).decoder(rapport != nullptr ? *rapport : vide, nombre);
  if (seule) seule->valider();
  if (lignes_rapport != nullptr) *lignes_rapport = nombre;
  return 0;
}

void Noemie_StockerRetours(const std::vector<std::string>& lignes, std::size_t premiere,
                           const char* index) {
  if (index == nullptr || lignes.empty() || premiere >= lignes.size()) return;
  std::string chemin(index);
  const std::size_t point = chemin.rfind('.');
  const std::size_t barre = chemin.rfind('/');
  if (point == std::string::npos || (barre != std::string::npos && point < barre)) return;
  chemin.replace(point, std::string::npos, ".kob");
  if (!r::fichier_existe(chemin)) return;
  std::vector<uint8_t> groupes;
  ajouter_groupe(groupes, 7000, lignes[0]);
  for (std::size_t i = 1; i < premiere; ++i) {
    const std::string_view type = std::string_view(lignes[i]).substr(0, 3);
    if (type == "040" || type == "071") groupe_de_ligne(groupes, lignes[i]);
  }
  // The trailer (the last line) is never stored.
  for (std::size_t i = premiere; i + 1 < lignes.size(); ++i) {
    groupe_de_ligne(groupes, lignes[i]);
    if (std::string_view(lignes[i]).substr(0, 3) == "990") break;
  }
  const int32_t slot = MemFichier_ChargerSansConvertir(chemin.c_str());
  if (slot < 0) return;
  MemFichier_Positionner(slot, MemFichier_Taille(slot));
  bool ecrit = FichierDonnees_EcrireMarqueur(slot, "«««RSP"_w1252) > 0;
  ecrit = ecrit && MemFichier_Ecrire(slot, groupes.data(), static_cast<int64_t>(groupes.size())) ==
                       static_cast<int64_t>(groupes.size());
  ecrit = ecrit && FichierDonnees_EcrireMarqueur(slot, "RSP»»»"_w1252) > 0;
  if (!ecrit) {
    // The file stays as it was rather than gain half a block.
    MemFichier_Fermer(slot);
    return;
  }
  if (ModeDebugTest() == 1)
    MemFichier_Enregistrer(slot, chemin.c_str());
  else
    MemFichier_EnregistrerBrouille(slot, chemin.c_str());
}

int32_t CalculerTotauxFacture(const char* index, double* reste_amo, double* reste_amc,
                              double* reste_assure) {
  double ra = 0, rc = 0, rp = 0;
  int32_t dre = 0;
  try {
    if (index != nullptr) {
      char id[10];
      IdFacture_DepuisChemin(index, id, sizeof id);
      const std::string f(index);
      const auto reel = [](const std::string& t) { return std::strtod(t.c_str(), nullptr); };
      const std::string tiers =
          profil_lire("Remboursement", "Tiers_payant_partie_obligatoire", "N", f);
      const bool amo = !tiers.empty() && std::toupper(static_cast<unsigned char>(tiers[0])) == 'O';
      ra = amo ? reel(profil_lire("Tarification", "Total_AMO", "0.00", f)) : 0;
      rc = reel(profil_lire("Tarification", "Total_AMC", "0.00", f));
      rp = reel(profil_lire("Tarification", "Total_assure", "0.00", f));
      const std::string paiements = profil_lire("Tarification", "Paiement", "0.00", f);
      const std::string modes = profil_lire("Tarification", "Mode_paiement", "", f);
      std::size_t p = 0, m = 0;
      // Amounts without a mode are not counted.
      while (p <= paiements.size() && m < modes.size()) {
        const std::size_t fp = std::min(paiements.find('+', p), paiements.size());
        const std::size_t fm = std::min(modes.find('+', m), modes.size());
        const double somme = reel(paiements.substr(p, fp - p));
        const std::string mode = modes.substr(m, fm - m);
        (mode == "AO" ? ra : mode == "AC" ? rc : rp) -= somme;
        if (fp == paiements.size()) break;
        p = fp + 1;
        m = fm + 1;
      }
      dre = profil_lire(id, "RegroupDRE", "", f).empty() ? 0 : 1;
    }
  } catch (...) {
    dre = 0;
  }
  if (reste_amo != nullptr) *reste_amo = ra;
  if (reste_amc != nullptr) *reste_amc = rc;
  if (reste_assure != nullptr) *reste_assure = rp;
  return dre;
}

void Noemie_Installer() {
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.NOEMIE_Vider = noemie_vider;
  CommandesLots_DefinirServices(s);
}
