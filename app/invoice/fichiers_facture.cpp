// The invoice files and their index: the writer run after formatting, the state word, the
// validation and the read-back check of a stored FSE.
#include "fichiers_facture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "amc_determination.h"
#include "brouilleur.h"
#include "cache_historique.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_facture.h"
#include "compteurs.h"
#include "controles_liens.h"
#include "coquille.h"
#include "cp1252.h"
#include "definition_facture.h"
#include "erreurs_kob.h"
#include "encodages.h"
#include "etats.h"
#include "facture_courante.h"
#include "fichier_atomique.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "journal.h"
#include "liste_dossiers.h"
#include "panneaux.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "services_installables.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

namespace rt = thelvane::runtime;
using S = ServicesFichiersFacture;

int32_t inf_repli(const char*) {
  Service_NonDisponible("FichiersFacture.FichierInf_Ecrire");
  return 0;
}

rt::ServicesInstallables<S, decltype(S::FichierInf_Ecrire)>& famille() {
  static rt::ServicesInstallables<S, decltype(S::FichierInf_Ecrire)> f(
      "FichiersFacture", S{inf_repli}, rt::Service{"FichierInf_Ecrire", &S::FichierInf_Ecrire});
  return f;
}

// Texts of the writer, in their Windows-1252 bytes.
const char* const kReemissionDRE = "RéémissionDRE"_w1252.c_str();
const char* const kCreation = "Création de la "_w1252.c_str();
const char* const kTraceCreation = "\n\nCréation de la "_w1252.c_str();
const char* const kFSEEndommagee =
    "La FSE écrite sur le disque est endommagée et inutilisable : elle est effacée et doit donc être refaite"_w1252.c_str();
const char* const kTitreEndommagee = "Erreur matérielle au niveau machine ou réseau"_w1252.c_str();

constexpr std::size_t kChiffres = 9;
constexpr std::size_t kValeur = 8192;

std::optional<std::string> champ(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, 1, n, zone, longueur, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
}
std::string texte(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t n, std::size_t max) {
  return champ(zone, longueur, g, n).value_or("").substr(0, max);
}

std::string cle(const char* section, const char* k, const char* defaut, const std::string& fichier) {
  return Ini_LireCle(section, k, defaut, fichier.c_str(), kValeur);
}
void ecrire(const std::string& section, const char* k, const std::string& valeur,
            const std::string& fichier) {
  WritePrivateProfileString(section.c_str(), k, valeur.c_str(), fichier.c_str());
}
void effacer(const std::string& section, const char* k, const std::string& fichier) {
  WritePrivateProfileString(section.c_str(), k, nullptr, fichier.c_str());
}
std::string brouille(const char* section, const char* k, const std::string& fichier) {
  char t[kValeur];
  Ini_LireBrouille(section, k, "", t, sizeof t, fichier.c_str());
  return t;
}

bool est_dossier(const std::string& chemin) {
  struct stat s;
  return !chemin.empty() && ::stat(chemin.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}
bool est_fichier(const std::string& chemin) {
  struct stat s;
  return ::stat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// A name from a host's file: one component, nothing that leaves its folder.
bool nom_nu(const std::string& nom) {
  return !nom.empty() && nom != "." && nom != ".." && nom.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string hexa(const std::string& octets) {
  static const char kHexa[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : octets) {
    h += kHexa[c >> 4];
    h += kHexa[c & 0xF];
  }
  return h;
}

void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }

// The number of the invoice zone: field 1 of group 1110 right-aligned on 9 zero-filled digits,
// "000000000" without it; nothing for a field that is not 1 to 9 digits (it names no file).
std::optional<std::string> numero_zone(const uint8_t* zone, uint64_t longueur) {
  const std::optional<std::string> f = champ(zone, longueur, 1110, 1);
  if (!f || f->empty()) return std::string(kChiffres, '0');
  const std::string n = FichiersFacture_Numero(f->c_str());
  if (n.empty()) return std::nullopt;
  return n;
}

// Type of the index for the type letter (empty: no key).
std::string type_index(char lettre, bool recycle_oct) {
  switch (lettre) {
    case 'I': return "OSKA";
    case 'G': return "DEGRADE";
    case 'T': return "TLA";
    case 'D': return "DESYNCHRO";
    default: return recycle_oct ? "DEGRADE" : "";
  }
}

// Copies of the invoice summary into the index.
enum Copie : unsigned { kSiRenseigne = 0, kToujours = 1, kBrouille = 2, kListe = 4 };
struct CleCopiee {
  const char* section;
  const char* cle;
  unsigned copie;
};
const CleCopiee kCopies[] = {
    {"Facture", "Cle_patient", kSiRenseigne | kBrouille},
    {"Facture", "Cle_patient_INSC", kSiRenseigne},
    {"Reference", "Type", kSiRenseigne},
    {"Beneficiaire", "ADR_AMO", kSiRenseigne},
    {"Beneficiaire", "ADR_AMC", kSiRenseigne},
    {"Beneficiaire", "Numero_individuel", kBrouille},
    {"Beneficiaire", "Cle_individuel", kBrouille},
    {"Beneficiaire", "Date_de_naissance", kBrouille},
    {"Beneficiaire", "Rang_gemellaire", kBrouille},
    {"Assure", "Numero", kBrouille},
    {"Assure", "Cle", kBrouille},
    {"Prescription", "Date", kSiRenseigne},
    {"Prescription", "Numero", kSiRenseigne},
    {"Prescription", "Cle", kSiRenseigne},
    {"Assurance", "Nature", kToujours},
    {"Assurance", "Date", kSiRenseigne},
    {"Assurance", "Numero", kSiRenseigne},
    {"Assurance", "Cle", kSiRenseigne},
    {"Assurance", "Organisme", kSiRenseigne},
    {"Remboursement", "Tiers_payant_partie_obligatoire", kToujours},
    {"Remboursement", "Tiers_payant_partie_complementaire", kToujours},
    {"Remboursement", "AMC", kSiRenseigne},
    {"Remboursement", "CaracDRE", kSiRenseigne},
    {"Remboursement", "Victimes_attentat", kSiRenseigne},
    {"AMC", "Numero", kSiRenseigne},
    {"MT", "Code_PdS", kSiRenseigne},
    {"MT", "Top_MT", kSiRenseigne},
    {"MT", "Option_coordination", kSiRenseigne},
    {"MT", "Nom", kSiRenseigne},
    {"MT", "Prenom", kSiRenseigne},
    {"Prestation", "Date", kToujours | kListe},
    {"Prestation", "Quantite", kToujours | kListe},
    {"Prestation", "Code", kToujours | kListe},
    {"Prestation", "Coefficient", kToujours | kListe},
    {"Prestation", "Code_compl_CCAM", kToujours | kListe},
    {"Prestation", "Modificateurs_CCAM", kToujours | kListe},
    {"Prestation", "Code_suppl_CCAM", kToujours | kListe},
    {"Prestation", "Montant_honoraires", kToujours | kListe},
    {"Prestation", "Qualificatif_depense", kToujours | kListe},
    {"Prestation", "Domicile", kToujours | kListe},
    {"Prestation", "D_JF", kToujours | kListe},
    {"Prestation", "Nuit", kToujours | kListe},
    {"Prestation", "Urgence", kToujours | kListe},
    {"Prestation", "Code_CCAM", kToujours | kBrouille | kListe},
    {"Prestation", "Code_affine", kToujours | kBrouille | kListe},
    {"Prestation", "Numero_dent", kListe},
    {"Prestation", "Date_DEP", kListe},
    {"Prestation", "Exoneration", kBrouille | kListe},
    {"Prestation", "ALD", kBrouille | kListe},
    {"Tarification", "Taux", kToujours | kListe},
    {"Tarification", "Exoneration", kBrouille | kListe},
    {"Tarification", "Base_remboursement", kToujours},
    {"Tarification", "Total_honoraires", kToujours},
    {"Tarification", "Total_AMO", kToujours},
    {"Tarification", "Total_assure", kToujours},
    {"Tarification", "Total_AMC", kSiRenseigne},
};
const char* const kSectionsRemplacees[] = {"Facture", "Prescription", "Assurance",
                                           "Remboursement", "AMC", "MT",
                                           "Prestation", "Tarification", "Signalements"};

// The summary's values that go into the index.
using Copies = std::vector<std::pair<const CleCopiee*, std::string>>;

// What the writer reads of other files: the settings of the main profile, the information panels,
// the summary's and the warnings' copies. All are read before the index's first key: the profiles
// engine keeps one file at a time, so a read of another file between two writes of the index
// wrote the whole index back (and read it again); now the index, once its writing begins, is the
// only file the engine holds until it is flushed, and it reaches the disk once.
struct Lectures {
  char lettre = 'S';
  bool oct4 = false;
  std::string type_regl;
  bool validation = false;  // Validation "N" at creation
  bool verif_fse = true, export_fse = false, fast_lock = false;
  PanneauxInformation panneaux;
  std::string en_cours, dossier_ref;  // [Reference] of the summary
  Copies copies;
  std::vector<std::pair<std::string, std::string>> signalements;
};

// The summary's text as the engine would read it: the name as given, else its last component
// lower-cased but for its first letter, then wholly lower-cased; nothing when none exists.
std::optional<std::string> texte_sur_disque(const std::string& chemin) {
  if (std::optional<std::string> t = Fichier_LireTout(chemin)) return t;
  const std::size_t barre = chemin.rfind('/');
  const std::size_t debut = barre == std::string::npos ? 0 : barre + 1;
  std::string essai = chemin;
  for (std::size_t i = debut + 1; i < essai.size(); ++i)
    essai[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(essai[i])));
  if (essai != chemin)
    if (std::optional<std::string> t = Fichier_LireTout(essai)) return t;
  if (debut < essai.size()) {
    essai[debut] = static_cast<char>(std::tolower(static_cast<unsigned char>(essai[debut])));
    if (essai != chemin)
      if (std::optional<std::string> t = Fichier_LireTout(essai)) return t;
  }
  return std::nullopt;
}

// Whether the text holds a section header "[<name>]" (a line, leading blanks skipped).
bool a_section(const std::string& texte, const std::string& nom) {
  std::size_t p = 0;
  while (p < texte.size()) {
    std::size_t fin = texte.find_first_of("\r\n", p);
    if (fin == std::string::npos) fin = texte.size();
    std::string_view l(texte.data() + p, fin - p);
    const std::size_t debut = l.find_first_not_of(' ');
    if (debut != std::string_view::npos && l.size() - debut == nom.size() + 2 && l[debut] == '[' &&
        l.substr(debut + 1, nom.size()) == nom)
      return true;
    p = fin + 1;
  }
  return false;
}

// The summary's copies. A summary that is not on the disk copies only the keys always written,
// empty, without asking the engine for it key by key; a per-act key that the summary lacks as a
// plain key is looked for in numbered sections only when the summary has them.
void lire_resume(const std::string& resume, Lectures& l) {
  // Changes the engine holds for the summary reach the disk first, so that the disk is its text.
  Ini_ViderSiModifie(resume.c_str());
  const std::optional<std::string> texte = texte_sur_disque(resume);
  Copies& valeurs = l.copies;
  valeurs.clear();
  for (const CleCopiee& c : kCopies) {
    std::string v;
    if (!texte) {
      v.clear();
    } else if ((c.copie & kBrouille) != 0 && (c.copie & kListe) == 0) {
      v = brouille(c.section, c.cle, resume);
    } else {
      v = cle(c.section, c.cle, "", resume);
      if ((c.copie & kListe) != 0 && v.empty() && a_section(*texte, std::string(c.section) + "_1")) {
        char t[kValeur];
        Ini_LireSectionsNumerotees(c.section, c.cle, "", t, sizeof t, resume.c_str());
        v = t;
      }
    }
    if (v.empty() && (c.copie & kToujours) == 0) continue;
    valeurs.emplace_back(&c, std::move(v));
  }
  if (!texte) return;
  l.en_cours = cle("Reference", "En_cours", "", resume);
  l.dossier_ref = cle("Reference", "Dossier", "", resume);
}

void copier_resume(const Copies& valeurs, const std::string& index) {
  for (const char* s : kSectionsRemplacees) WritePrivateProfileString(s, nullptr, nullptr, index.c_str());
  for (const auto& [c, v] : valeurs) {
    if ((c->copie & kBrouille) != 0)
      Ini_EcrireBrouille(c->section, c->cle, v.c_str(), index.c_str());
    else
      ecrire(c->section, c->cle, v, index);
  }
}

// The warnings of Erreurs.par, read whole, then written.
std::vector<std::pair<std::string, std::string>> lire_signalements() {
  const std::string erreurs = Chemin_FichierInterfaceTexte("Erreurs.par");
  const int32_t n = static_cast<int32_t>(GetPrivateProfileInt("Signalements", "Nombre", 0, erreurs.c_str()));
  std::vector<std::pair<std::string, std::string>> lignes;
  lignes.emplace_back("Nombre", std::to_string(n));
  for (int32_t i = 1; i <= n && i <= 999; ++i) {
    const std::string titre = "Titre_" + std::to_string(i), message = "Message_" + std::to_string(i);
    lignes.emplace_back(titre, cle("Signalements", titre.c_str(), "", erreurs));
    lignes.emplace_back(message, cle("Signalements", message.c_str(), "", erreurs));
  }
  return lignes;
}

void copier_signalements(const std::vector<std::pair<std::string, std::string>>& lignes,
                         const std::string& index) {
  WritePrivateProfileString("Signalements", nullptr, nullptr, index.c_str());
  for (const auto& [c, v] : lignes) ecrire("Signalements", c.c_str(), v, index);
}

// Info of the listing: name, first name, the separator bytes, the fees and "E", each part only
// while the whole keeps to 127 characters.
std::string texte_info(const PanneauxInformation& p) {
  std::string info;
  auto ajouter = [&](const std::string& morceau) {
    if (info.size() + morceau.size() <= 127) info += morceau;
  };
  ajouter(p.benef_nom.data());
  ajouter(std::string(" ") + p.benef_prenom.data());
  ajouter("\xFF\x81\x40");
  ajouter(p.textes_courts[0].data());
  ajouter("E");
  return info;
}

// Deletes the file a host named in the patient-card folder: a bare name, a regular file lying
// directly there (a link is never followed).
void effacer_en_cours(const std::string& nom) {
  if (!nom_nu(nom)) return;
  char ob[1024] = {};
  Chemin_RepertoireTravail("OB", ob, sizeof ob);
  const int d = ::open(ob, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  struct stat s;
  if (::fstatat(d, nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(s.st_mode))
    ::unlinkat(d, nom.c_str(), 0);
  ::close(d);
}

void deplacer_resume(const std::string& resume, const std::string& dossier_hote) {
  if (!nom_nu(dossier_hote)) return;
  const std::string nom = "Resultat_" + dossier_hote;
  const std::string cible = Chemin_FichierInterfaceTexte(nom.c_str());
  Ini_ViderSiModifie(resume.c_str(), true);
  Ini_ViderSiModifie(cible.c_str());
  ::unlink(cible.c_str());
  std::rename(resume.c_str(), cible.c_str());
}

struct Partie {
  bool presente = false;
  std::optional<std::string> contenu;  // field 2
  std::string regroupement;
  std::optional<std::string> hmac;      // field 3 when 32 bytes, in hexadecimal
  std::string chemin;
};

Partie lire_partie(const uint8_t* sortie, uint64_t longueur, int32_t g, std::size_t max_regroupement) {
  Partie p;
  p.presente = KOB_Struct_exists(g, 1, sortie, longueur) != 0;
  if (!p.presente) return p;
  p.contenu = champ(sortie, longueur, g, 2);
  p.regroupement = texte(sortie, longueur, g, 1, max_regroupement);
  const std::optional<std::string> h = champ(sortie, longueur, g, 3);
  if (h && h->size() == 32) p.hmac = hexa(*h);
  return p;
}

// The parts' keys and the summary's copies.
struct Ecriture {
  std::string dossier, numero, index, profil, resume;
  const uint8_t* facture;
  uint64_t longueur;
  Partie fse, dre;
  bool recycle = false;
  Lectures l;
};

Lectures lire_reglages(const std::string& profil) {
  Lectures l;
  const std::string lettre = cle("FSE", "Type", "S", profil);
  l.lettre = static_cast<char>(std::toupper(static_cast<unsigned char>(lettre.empty() ? 'S' : lettre[0])));
  l.type_regl = cle("FSE", "TypeRegl", "", profil).substr(0, 31);
  const char* parametres = Ini_SectionParametres();
  l.validation = (Mode_KOB & kModeCommandeHote) != 0 &&
                 cle(parametres, "Validation", "N", profil).substr(0, 1) == "O";
  l.verif_fse = cle(parametres, "Verif_FSE", "O", profil).substr(0, 1) == "O";
  l.export_fse = cle(parametres, "Export_FSE", "N", profil).substr(0, 1) == "O";
  l.fast_lock = cle(parametres, "Fast_lock", "N", profil).substr(0, 1) == "O";
  l.oct4 = (TypeOCT() & 0x4) != 0;
  l.panneaux = Panneaux_Lire();
  return l;
}

void lire_resume_et_signalements(Ecriture& e) {
  lire_resume(e.resume, e.l);
  e.l.signalements = lire_signalements();
}

// Every key of the index, with no read of another file in between: the engine writes it once,
// synced, when the caller flushes it.
void ecrire_index(const Ecriture& e) {
  const std::string& f = e.index;
  const std::string& s = e.numero;
  const bool garder_fse = e.recycle && !e.l.oct4;
  if (garder_fse) {
    for (const char* k : {"RegroupDRE", "DansDRE", "EnvoiDRE", "ErreurDRE", "RetourDRE", "Type",
                          "NumRP", "Validation"})
      effacer(s, k, f);
    effacer(s, kReemissionDRE, f);
  } else {
    WritePrivateProfileString(s.c_str(), nullptr, nullptr, f.c_str());
  }
  char maintenant[16];
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(maintenant, sizeof maintenant, "%Y%m%d%H%M%S", &local);
  ecrire(s, "Datetime", maintenant, f);
  const PanneauxInformation& p = e.l.panneaux;
  const std::string dossier_hote = p.facture_texte72.data();
  if (!dossier_hote.empty()) ecrire(s, "Dossier", dossier_hote, f);
  ecrire(s, "Date", texte(e.facture, e.longueur, 1110, 3, 12), f);
  ecrire(s, "NumPS", texte(e.facture, e.longueur, 1120, 1, 8), f);
  const std::string rp = texte(e.facture, e.longueur, 1150, 1, 8);
  if (!rp.empty()) ecrire(s, "NumRP", rp, f);
  if (!garder_fse) {
    ecrire(s, "RegroupFSE", e.fse.regroupement, f);
    ecrire(s, "HMACFSE", e.fse.hmac.value_or(""), f);
  }
  if (!e.dre.regroupement.empty()) ecrire(s, "RegroupDRE", e.dre.regroupement, f);
  if (e.dre.hmac) ecrire(s, "HMACDRE", *e.dre.hmac, f);
  const std::string type = type_index(e.l.lettre, e.recycle && e.l.oct4);
  if (!type.empty()) ecrire(s, "Type", type, f);
  if (e.l.validation) ecrire(s, "Validation", "N", f);
  if (!e.recycle) Ini_EcrireBrouille(s.c_str(), "Info", texte_info(p).c_str(), f.c_str());
  Ini_EcrireBrouille(s.c_str(), "Nom", p.benef_nom.data(), f.c_str());
  Ini_EcrireBrouille(s.c_str(), "Prenom", p.benef_prenom.data(), f.c_str());
  if (e.fse.presente && e.fse.contenu) FichiersFacture_EcrireEmpreinte(f, s, true, *e.fse.contenu);
  if (e.dre.presente && e.dre.contenu) FichiersFacture_EcrireEmpreinte(f, s, false, *e.dre.contenu);
  if (!e.recycle) copier_resume(e.l.copies, f);
  ecrire("Facture", "TypeRegl", e.l.type_regl, f);
  copier_signalements(e.l.signalements, f);
}

// The part's plain content in the scrambled file form (the memory files' layout: a 16-byte header
// with the plain length in octal, then the content scrambled in 16-byte blocks from block 0, the
// last one zero-padded), put in place through a temporary file synced before its rename: once the
// name is there, the bytes are. The folder's entry is the caller's to make durable.
bool ecrire_partie_synchronisee(const std::string& chemin, const std::string& contenu) {
  const std::size_t bloc = 16;
  std::string octets(kTailleEnteteBrouille + (contenu.size() + bloc - 1) / bloc * bloc, '\0');
  octets[1] = 'a';
  uint64_t reste = contenu.size();
  for (std::size_t i = 0; i < 12; ++i) {
    octets[3 + 11 - i] = static_cast<char>('0' + (reste & 7));
    reste >>= 3;
  }
  if (reste != 0) return false;  // beyond what the header's 12 octal digits hold
  std::memcpy(octets.data() + kTailleEnteteBrouille, contenu.data(), contenu.size());
  const int64_t n = Brouiller_Blocs(octets.data() + kTailleEnteteBrouille,
                                    static_cast<int64_t>(contenu.size()), 0);
  if (n != static_cast<int64_t>(octets.size() - kTailleEnteteBrouille)) return false;
  namespace pf = thelvane::plateforme;
  return pf::remplacer_fichier(chemin, octets, 0600, true) == pf::EchecRemplacement::aucun;
}

// Writes one part; true when whole (an absent field 2 counts as written).
bool ecrire_partie(const Partie& p) {
  if (!p.contenu) return true;
  return ecrire_partie_synchronisee(p.chemin, *p.contenu);
}

void apres_ecriture(int64_t fenetre, const Ecriture& e) {
  for (const Partie* p : {&e.fse, &e.dre}) {
    if (!p->presente) continue;
    const bool fse = p == &e.fse;
    if (e.l.export_fse) Export_AjouterLigne("FSE.par", e.numero.c_str(), fse ? 'F' : 'G', nullptr);
    std::string message = kCreation;
    message += fse ? "FSE" : "DRE";
    if (e.recycle) message += " (rec.)";
    Journal_Ecrire(fenetre, message.c_str(), e.numero.c_str(), "");
    std::string trace = kTraceCreation;
    trace += fse ? "FSE: " : "DRE: ";
    tracer(trace + p->chemin);
  }
}

}  // namespace

std::string FichiersFacture_Dossier() {
  char d[1024] = {};
  Chemin_RepertoireTravail("FSE", d, sizeof d);
  return d;
}

std::string FichiersFacture_Chemin(const std::string& dossier, const std::string& numero,
                                   const char* extension) {
  return (dossier.empty() ? std::string() : dossier + "/") + "File" + numero + "." + extension;
}

std::string FichiersFacture_Numero(const char* texte) {
  if (texte == nullptr) return {};
  const std::size_t n = std::strlen(texte);
  if (n == 0 || n > kChiffres) return {};
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(texte[i]))) return {};
  return std::string(kChiffres - n, '0') + texte;
}

bool FichiersFacture_EcrirePartie(const std::string& chemin, const std::string& contenu) {
  if (!ecrire_partie_synchronisee(chemin, contenu)) return false;
  // The part's entry is on the disk before anything names it.
  const auto barre = chemin.rfind('/');
  thelvane::plateforme::synchroniser_dossier(
      barre == std::string::npos ? std::string_view() : std::string_view(chemin).substr(0, barre));
  return true;
}

void FichiersFacture_EcrireEmpreinte(const std::string& index, const std::string& numero, bool fse,
                                     const std::string& contenu) {
  ecrire(numero, fse ? "SHA256FSE" : "SHA256DRE", SHA256_Hexa(contenu.data(), contenu.size()), index);
}

bool FichiersFacture_ViderIndex(const std::string& index) {
  return Ini_ViderSiModifie(index.c_str(), true) != 0;
}

// Each file of the invoice is written once and synced once before its rename, and the folder is
// synced twice: between the parts and the index, so that a crash leaves the parts without their
// index (the invoice is then not written, and the number is not taken), never an index naming a
// missing or short part; and once the index and the counter (kept in the same folder) are in
// place, before the invoice is reported written, so that a power cut cannot take back the
// index's name (the invoice lost) or the counter's (its number given again, over it). The
// workspace image is written with the parts, before the index: an invoice whose index is there
// has all its files, whatever stop follows. The dossier list follows the index; a stop between
// the index and the counter leaves the counter behind an invoice written whole, and the
// counter's next number passes over it and records its dossier (the numbering's catch-up).
int32_t EcrireFSE(int64_t fenetre, const uint8_t* facture, uint64_t longueur, const uint8_t* sortie,
                  uint64_t longueur_sortie) {
  Ecriture e;
  e.profil = Chemin_ProfilPrincipal();
  e.dossier = FichiersFacture_Dossier();
  if (!est_dossier(e.dossier)) return 0;
  const std::optional<std::string> numero = numero_zone(facture, longueur);
  if (!numero) return 0;
  e.numero = *numero;
  IdFactureCourante_Definir(e.numero.c_str());
  e.l = lire_reglages(e.profil);
  e.resume = Chemin_FichierInterfaceTexte("Facture.par");
  e.facture = facture;
  e.longueur = longueur;
  e.index = FichiersFacture_Chemin(e.dossier, e.numero, "hif");
  const std::string inf = FichiersFacture_Chemin(e.dossier, e.numero, "inf");
  e.recycle = Facture_EstRecyclee(facture, longueur) != 0;
  const bool tla = e.l.lettre == 'T';
  e.fse = lire_partie(sortie, longueur_sortie, tla ? 152 : 150, 40);
  e.dre = lire_partie(sortie, longueur_sortie, tla ? 162 : 160, 71);
  e.fse.chemin = FichiersFacture_Chemin(e.dossier, e.numero, "fse");
  e.dre.chemin = FichiersFacture_Chemin(e.dossier, e.numero, "dre");
  if (e.recycle && e.l.oct4 && e.fse.regroupement.size() >= 20) {
    const std::string c1321 = texte(facture, longueur, 1321, 5, 64);
    if (c1321.size() >= 4 && c1321[3] >= '3' && c1321[3] <= '6') e.fse.regroupement[19] = c1321[3];
  }
  // Every part present must be whole: a failed FSE is never hidden behind a written DRE.
  int32_t resultat = (e.fse.presente || e.dre.presente) ? 1 : 0;
  if (e.fse.presente && !ecrire_partie(e.fse)) resultat = 0;
  if (e.dre.presente && !ecrire_partie(e.dre)) resultat = 0;
  if (resultat == 1) {
    if (!e.recycle) famille().en_place().FichierInf_Ecrire(e.dossier.c_str());
    // The parts' entries (and the image's) reach the disk before the index that names them.
    if ((e.fse.presente && e.fse.contenu) || (e.dre.presente && e.dre.contenu) || !e.recycle)
      thelvane::plateforme::synchroniser_dossier(e.dossier);
    lire_resume_et_signalements(e);
    // The index names the patient: for its owner only, as the parts are.
    Ini_EcrirePrive(e.index.c_str());
    ecrire_index(e);
    if (!FichiersFacture_ViderIndex(e.index)) {
      resultat = 0;  // kept private for the write that may still make it
      if (!e.recycle) ::unlink(inf.c_str());
    } else {
      Ini_EcrirePrive(e.index.c_str(), false);
      Cache_AjouterEntree(e.dossier.c_str(), e.index.c_str(), e.numero.c_str());
    }
  }
  if (resultat == 1 && e.fse.presente && e.fse.contenu && e.l.verif_fse) {
    // Every record of the FSE part just written must carry the practitioner number its index
    // names; a part that cannot be read back is as unusable as a foreign one.
    if (Facture_VerifierPSFichier(e.numero.c_str(), e.dossier.c_str()) == 0) {
      KOB_Err_Message(fenetre, kFSEEndommagee, kTitreEndommagee, thelvane::coquille::kBoiteErreur);
      Ini_ViderSiModifie(e.index.c_str());
      ::unlink(e.fse.chemin.c_str());
      ::unlink(e.index.c_str());
      if (!e.recycle) ::unlink(inf.c_str());
      Cache_SupprimerEntree(e.dossier.c_str(), e.numero.c_str());
      resultat = 0;
    }
  }
  // The host's dossier is recorded before the invoice is done: an invoice whose dossier the list
  // does not hold could be made a second time for it. When the record cannot be written the
  // writing fails, and a new invoice is taken back whole (its parts, its index and its history
  // entry): its number stays free, and the host is told the invoice was not made. A recycled
  // invoice keeps the files of its number, which were there before it.
  const std::string dossier_hote = e.l.panneaux.facture_texte72.data();
  if (resultat == 1 && !dossier_hote.empty() &&
      ListeDossiers_Ajouter(e.dossier.c_str(), e.numero.c_str(), dossier_hote.c_str()) != 0) {
    tracer("\n\nDossier non inscrit dans ListDoss.ind : facture non \xE9" "crite");
    if (!e.recycle) {
      Ini_ViderSiModifie(e.index.c_str());
      const std::string* const fichiers[] = {&e.fse.chemin, &e.dre.chemin, &inf, &e.index};
      for (const std::string* chemin : fichiers) ::unlink(chemin->c_str());
      Cache_SupprimerEntree(e.dossier.c_str(), e.numero.c_str());
      thelvane::plateforme::synchroniser_dossier(e.dossier);
    }
    resultat = 0;
  }
  if (resultat == 1) {
    if (!e.l.en_cours.empty()) effacer_en_cours(e.l.en_cours);
    if (!e.l.dossier_ref.empty()) deplacer_resume(e.resume, e.l.dossier_ref);
    if (!e.recycle && !e.l.fast_lock) Compteur_FSE_Ecrire(e.numero.c_str(), e.profil.c_str());
    thelvane::plateforme::synchroniser_dossier(e.dossier);
  }
  apres_ecriture(fenetre, e);
  return resultat;
}

int32_t Facture_LireEtats(const char* numero, char* etat) {
  std::memcpy(etat, "NNNNNNNN", 9);
  const std::string dossier = FichiersFacture_Dossier();
  const std::string n = FichiersFacture_Numero(numero);
  if (n.empty() || !est_dossier(dossier)) return 0;
  const std::string index = FichiersFacture_Chemin(dossier, n, "hif");
  if (!est_fichier(index)) return 0;
  const char* const cles[] = {"RegroupFSE", "RegroupDRE", "DansFSE", "DansDRE", "EnvoiFSE", "EnvoiDRE"};
  for (int i = 0; i < 6; ++i) etat[i] = cle(n.c_str(), cles[i], "", index).empty() ? 'N' : 'O';
  etat[6] = cle(n.c_str(), "ErreurFSE", "", index).substr(0, 1) == "0" ? 'O' : 'N';
  etat[7] = cle(n.c_str(), "ErreurDRE", "", index).substr(0, 1) == "0" ? 'O' : 'N';
  return 1;
}

namespace {
int32_t marquer_validation(const char* numero, bool valide) {
  const std::string dossier = FichiersFacture_Dossier();
  const std::string n = FichiersFacture_Numero(numero);
  if (n.empty() || !est_dossier(dossier)) return 0;
  const std::string index = FichiersFacture_Chemin(dossier, n, "hif");
  if (!est_fichier(index)) return 0;
  ecrire(n, "Validation", valide ? "O" : "N", index);
  if (valide && cle(n.c_str(), "DansFSE", "", index).empty() &&
      cle(n.c_str(), "DansDRE", "", index).empty()) {
    for (const auto& [de, vers] : {std::pair{"fs_", "fse"}, std::pair{"dr_", "dre"}}) {
      const std::string source = FichiersFacture_Chemin(dossier, n, de);
      if (est_fichier(source)) std::rename(source.c_str(), FichiersFacture_Chemin(dossier, n, vers).c_str());
    }
    effacer(n, "ErreurDRE", index);
    effacer(n, "ErreurFSE", index);
  }
  return FichiersFacture_ViderIndex(index) ? 1 : 0;
}

// The number reader in place before ours; the one we read through.
int32_t (*numero_avant)(const uint8_t*, uint64_t, char*) = nullptr;
// The number read becomes the current invoice.
int32_t lire_numero_courant(const uint8_t* zone, uint64_t longueur, char* numero) {
  const int32_t r = numero_avant(zone, longueur, numero);
  if (r != 0 && numero[0] != '\0') IdFactureCourante_Definir(numero);
  return r;
}
}  // namespace

int32_t Facture_Valider(const char* numero) { return marquer_validation(numero, true); }
int32_t Facture_Invalider(const char* numero) { return marquer_validation(numero, false); }

ServicesFichiersFacture FichiersFacture_DefinirServices(const ServicesFichiersFacture& s) {
  return famille().installer(s);
}

void FichiersFacture_Installer() {
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.EcrireFSE = EcrireFSE;
  s.Facture_Valider = [](int64_t, const char* id) { return Facture_Valider(id); };
  s.Facture_Invalider = [](int64_t, const char* id) { return Facture_Invalider(id); };
  s.Facture_LireStatut = [](int64_t, const char* id, char* texte, std::size_t taille) {
    char etat[9];
    const int32_t r = Facture_LireEtats(id, etat);
    if (taille != 0) std::snprintf(texte, taille, "%s", etat);
    return r;
  };
  if (s.Facture_LireNumero != lire_numero_courant) numero_avant = s.Facture_LireNumero;
  s.Facture_LireNumero = lire_numero_courant;
  CommandesFacture_DefinirServices(s);
}
