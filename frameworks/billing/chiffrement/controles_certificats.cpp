// The cipher's certificate checks (chiffrement.h). The chain is validated the standard way: the
// root anchor is the only trusted certificate, the intermediate authority an untrusted link, the
// revocation list must be its issuer's, signed and current, and the intermediate's subject must
// hold exactly the expected country, organisation and unit. The signature algorithm (SHA-1 with
// RSA), the RSA keys and the recipient's critical key-encipherment usage are the invoice norm's
// own demands on top of that.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "chiffrement.h"
#include "chiffrement_cms.h"
#include "initialisation_kob.h"
#include "korum.h"
#include "signature_cartes.h"

namespace kob {

namespace crypto = thelvane::cryptographie;

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr std::size_t TAILLE_MAX_PEM = 1 << 20;
constexpr std::size_t LG_TEXTE_MAX = 255;
constexpr Statut BIT_RACINE = 1;
constexpr Statut BIT_INTERMEDIAIRE = 2;

constexpr const char* CLE_RACINE = "RacineChiffrement";
constexpr const char* RACINE_DEFAUT = "racine_chiffrement.pem";
constexpr const char* CLE_EMETTEUR_CRL = "EmetteurCRLChiffrement";
constexpr const char* EMETTEUR_CRL_DEFAUT = "emetteur_crl.pem";
constexpr const char* CLE_PAYS = "PaysACChiffrement";
constexpr const char* PAYS_DEFAUT = "FR";
constexpr const char* CLE_ORGANISATION = "OrganisationACChiffrement";
constexpr const char* ORGANISATION_DEFAUT = "Norme Thelvane";
constexpr const char* CLE_ORGANISATION_DEBUG = "OrganisationACChiffrementDebug";
constexpr const char* ORGANISATION_DEBUG_DEFAUT = "Norme Thelvane essai";
constexpr const char* CLE_UNITE = "UniteACChiffrement";
constexpr const char* UNITE_DEFAUT = "Chiffrement FSE";

bool jeu_debug() { return etat_kob().bCertDebug == 1; }

// A file name from the tables or the settings: a bare name only.
bool nom_nu(const std::string& nom) {
  return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string::npos &&
         nom.find('\\') == std::string::npos;
}

}  // namespace

namespace {

// A file of the certificate directory as last read, decoded once; read and decoded again only
// when the file is no longer the same.
struct FichierLu {
  crypto::IdentiteFichier identite;
  uint64_t passe = 0;  // the invoice pass in which it was last found the same file
  std::shared_ptr<const crypto::PemDecode> pem;
  std::optional<crypto::InfosCertificatChiffrement> infos;  // read at the first use
  // Its dates as last compared: the instant (to the second) and what the comparison gave; the
  // same instant gives the same answer, so the checks of one second compare them once.
  struct Datees {
    std::time_t instant;
    bool lisible;
    crypto::InfosCertificatChiffrement infos;
  };
  std::optional<Datees> datees;
};

using Pem = std::shared_ptr<const crypto::PemDecode>;

// A path judged once for these files, with its verdict at the last instant asked.
struct CheminJuge {
  std::array<Pem, 4> fichiers;
  std::shared_ptr<const crypto::JugementChemin> jugement;
  struct Verdict {
    std::time_t instant;
    bool avec_dates;
    crypto::Chemin chemin;
    crypto::RaisonChemin raison;
  };
  std::optional<Verdict> dernier;
};

// A revocation list checked against its issuer once for these files, with whether it was
// current at the last instant asked.
struct ListeJugee {
  std::array<Pem, 2> fichiers;
  crypto::InfosListeRevocation infos;
  std::optional<std::pair<std::time_t, bool>> a_jour;
};

// What the checks keep between invoices: the files by path, and for the files as they are now
// the verdicts of the paths and the lists' signatures (forgotten as soon as a file changes). The
// dates are compared again at every instant (to the second) a check is made at.
struct Memoire {
  Memoire() { crypto::preparer_bibliotheque(); }
  std::mutex verrou;
  std::map<std::string, std::shared_ptr<FichierLu>> fichiers;
  std::map<std::array<const crypto::PemDecode*, 4>, CheminJuge> chemins;
  std::map<std::array<const crypto::PemDecode*, 2>, ListeJugee> listes;
  // The invoice pass under way (PasseCertificats): its number, how many are open, and the
  // settings read in it.
  uint64_t passe = 0;
  int passes_ouvertes = 0;
  std::map<std::string, std::string> reglages;
};
Memoire& memoire() {
  static Memoire m;
  return m;
}

bool en_passe(const Memoire& m) { return m.passes_ouvertes > 0; }

// A setting of section kob of korum.ini, the default when absent; read once in an invoice pass.
std::string reglage(Memoire& m, const char* cle, const char* defaut) {
  if (en_passe(m)) {
    const auto trouve = m.reglages.find(cle);
    if (trouve != m.reglages.end()) return trouve->second;
  }
  char valeur[1024] = {};
  KOB_LIE(MC_ulLireChaineKorum)("kob", cle, valeur, sizeof valeur);
  std::string v = valeur[0] != 0 ? std::string(valeur) : std::string(defaut);
  if (en_passe(m)) m.reglages[cle] = v;
  return v;
}

// The file opened, its identity taken from the descriptor read, its whole text read.
bool lire_fichier(const std::string& chemin, FichierLu& f, std::string& texte) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    tracer(MODULE, NIVEAU_ERREUR, "Impossible d'ouvrir le fichier %s", chemin.c_str());
    return false;
  }
  bool lu = crypto::identite_descripteur(fd, f.identite) && f.identite.taille >= 0 &&
            static_cast<std::size_t>(f.identite.taille) <= TAILLE_MAX_PEM;
  if (lu) {
    char tampon[16384];
    for (;;) {
      const ssize_t n = ::read(fd, tampon, sizeof tampon);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || texte.size() + static_cast<std::size_t>(n) > TAILLE_MAX_PEM) lu = false;
      if (n <= 0 || !lu) break;
      texte.append(tampon, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!lu) tracer(MODULE, NIVEAU_ERREUR, "Lecture du fichier %s impossible", chemin.c_str());
  return lu;
}

// The file of the certificate directory, decoded; null (traced) when the name is not bare or the
// file cannot be read whole (or is beyond 1 MiB).
std::shared_ptr<FichierLu> fichier_certificat(Memoire& m, const std::string& nom) {
  if (!nom_nu(nom)) {
    tracer(MODULE, NIVEAU_ERREUR, "Nom de certificat refuse : %s", nom.c_str());
    return nullptr;
  }
  const std::string chemin = repertoire_certificats() + nom;
  crypto::IdentiteFichier maintenant;
  auto trouve = m.fichiers.find(chemin);
  if (trouve != m.fichiers.end() && en_passe(m) && trouve->second->passe == m.passe) return trouve->second;
  if (trouve != m.fichiers.end() && crypto::identite_fichier(chemin, maintenant) && trouve->second->identite == maintenant) {
    trouve->second->passe = m.passe;
    return trouve->second;
  }
  if (trouve != m.fichiers.end()) {
    m.fichiers.erase(trouve);
    m.chemins.clear();
    m.listes.clear();
  }
  auto f = std::make_shared<FichierLu>();
  std::string texte;
  if (!lire_fichier(chemin, *f, texte)) return nullptr;
  f->pem = std::make_shared<const crypto::PemDecode>(texte);
  f->passe = m.passe;
  m.fichiers[chemin] = f;
  return f;
}

// What the checks read of the certificate, its dates at the time given; false when it does not
// decode.
bool infos_lues(FichierLu& f, std::time_t maintenant) {
  if (!f.infos) {
    crypto::InfosCertificatChiffrement i;
    if (!crypto::lire_certificat_chiffrement(*f.pem, maintenant, i)) return false;
    f.infos = std::move(i);
  }
  return true;
}

bool infos_certificat(FichierLu& f, std::time_t maintenant, crypto::InfosCertificatChiffrement& infos) {
  if (!infos_lues(f, maintenant)) return false;
  if (!f.datees || f.datees->instant != maintenant) {
    FichierLu::Datees d{maintenant, false, *f.infos};
    d.lisible = crypto::dater_certificat(*f.pem, maintenant, d.infos);
    f.datees = std::move(d);
  }
  infos = f.datees->infos;
  return f.datees->lisible;
}

const Pem& aucun() {
  static const Pem vide = std::make_shared<const crypto::PemDecode>("");
  return vide;
}

// The path's verdict at the time given, judged once for these files as they are.
crypto::Chemin chemin(Memoire& m, const Pem& certificat, const Pem& intermediaires, const Pem& ancres,
                      const Pem& liste, std::time_t maintenant, bool avec_dates, crypto::RaisonChemin* raison) {
  const std::array<const crypto::PemDecode*, 4> cle{certificat.get(), intermediaires.get(), ancres.get(), liste.get()};
  auto trouve = m.chemins.find(cle);
  if (trouve == m.chemins.end())
    trouve = m.chemins
                 .emplace(cle, CheminJuge{{certificat, intermediaires, ancres, liste},
                                          std::make_shared<const crypto::JugementChemin>(
                                              *certificat, *intermediaires, *ancres, *liste),
                                          std::nullopt})
                 .first;
  CheminJuge& j = trouve->second;
  if (!j.dernier || j.dernier->instant != maintenant || j.dernier->avec_dates != avec_dates) {
    CheminJuge::Verdict v{maintenant, avec_dates, crypto::Chemin::refuse, {}};
    v.chemin = j.jugement->a_l_instant(maintenant, avec_dates, &v.raison);
    j.dernier = std::move(v);
  }
  if (raison != nullptr) *raison = j.dernier->raison;
  return j.dernier->chemin;
}

// The list checked against its issuer once for these files as they are, current at the time given.
bool liste_revocation(Memoire& m, const Pem& liste, const Pem& emetteur, std::time_t maintenant,
                      crypto::InfosListeRevocation& infos) {
  const std::array<const crypto::PemDecode*, 2> cle{liste.get(), emetteur.get()};
  auto trouve = m.listes.find(cle);
  if (trouve == m.listes.end()) {
    crypto::InfosListeRevocation i;
    if (!crypto::lire_liste_revocation(*liste, *emetteur, maintenant, i)) return false;
    trouve = m.listes.emplace(cle, ListeJugee{{liste, emetteur}, i, std::nullopt}).first;
  }
  ListeJugee& j = trouve->second;
  if (!j.a_jour || j.a_jour->first != maintenant) j.a_jour = {maintenant, crypto::liste_a_jour(*liste, maintenant)};
  infos = j.infos;
  infos.a_jour = j.a_jour->second;
  return true;
}

std::string nom_intermediaire() { return jeu_debug() ? "acintd.pem" : "acint.pem"; }
std::string nom_liste() { return jeu_debug() ? "crld.pem" : "crl.pem"; }

bool hors_dates(const crypto::InfosCertificatChiffrement& i) { return i.avant_debut || i.apres_fin; }

// An authority out of its dates is a warning, with either set: the invoice is still enveloped
// for a recipient the chain vouches for, and refusing it would stop the practice's billing from
// the day its norm's root runs out until the norm is updated. 0xFE00 with the certificate's bit.
void noter_dates(const char* quoi, const crypto::InfosCertificatChiffrement& infos, Statut bit,
                 Statut& avertissement) {
  if (!hors_dates(infos)) return;
  tracer(MODULE, NIVEAU_ERREUR, "ATTENTION : %s hors de sa periode de validite", quoi);
  avertissement = static_cast<Statut>((avertissement == 0 ? KOB_AVERT_CERTIFICAT : avertissement) | bit);
}

bool attribut_attendu(const char* nom, const std::optional<std::string>& valeur,
                      const std::string& attendu) {
  if (!valeur || *valeur == attendu) return true;
  tracer(MODULE, NIVEAU_ERREUR, "ERREUR : %s du certificat intermediaire inattendu", nom);
  return false;
}

Statut refus(const char* texte) {
  tracer(MODULE, NIVEAU_ERREUR, "ERREUR : %s", texte);
  return KOB_ERR_CERTIFICAT;
}

}  // namespace

std::string repertoire_certificats() {
  const char* tables = etat_kob().pcRepertoireTables;
  std::string r = tables != nullptr ? tables : "";
  r += '/';
  if (jeu_debug()) {
    r += SOUS_DOSSIER_DEBUG;
    r += '/';
  }
  return r;
}

std::shared_ptr<const crypto::PemDecode> certificat_decode(const std::string& nom) {
  Memoire& m = memoire();
  std::lock_guard<std::mutex> garde(m.verrou);
  const auto f = fichier_certificat(m, nom);
  return f != nullptr ? f->pem : nullptr;
}

PasseCertificats::PasseCertificats() {
  Memoire& m = memoire();
  std::lock_guard<std::mutex> garde(m.verrou);
  if (m.passes_ouvertes++ == 0) {
    ++m.passe;
    m.reglages.clear();
  }
}

PasseCertificats::~PasseCertificats() {
  Memoire& m = memoire();
  std::lock_guard<std::mutex> garde(m.verrou);
  if (--m.passes_ouvertes == 0) m.reglages.clear();
}

Statut usCHIFControleFichPCSC(char cEnvironnement) {
  KOB_GARDE();
  crypto::charger_graine(fichier_graine(), LG_GRAINE);
  const uint8_t debug = etat_kob().bCertDebug;
  if (debug > 1) return refus("type de certificats inconnu");
  const std::time_t maintenant = instant_certificats();
  Statut avertissement = KOB_OK;

  Memoire& m = memoire();
  std::lock_guard<std::mutex> garde(m.verrou);
  crypto::InfosCertificatChiffrement ir, ii;
  const auto racine = fichier_certificat(m, reglage(m, CLE_RACINE, RACINE_DEFAUT));
  if (racine == nullptr || !infos_certificat(*racine, maintenant, ir)) return refus("certificat racine illisible");
  noter_dates("le certificat racine", ir, BIT_RACINE, avertissement);

  const auto intermediaire = fichier_certificat(m, nom_intermediaire());
  if (intermediaire == nullptr || !infos_certificat(*intermediaire, maintenant, ii))
    return refus("certificat intermediaire illisible");
  const std::string organisation = cEnvironnement == 'D'
                                       ? reglage(m, CLE_ORGANISATION_DEBUG, ORGANISATION_DEBUG_DEFAUT)
                                       : reglage(m, CLE_ORGANISATION, ORGANISATION_DEFAUT);
  if (!attribut_attendu("Pays", ii.pays, reglage(m, CLE_PAYS, PAYS_DEFAUT)) ||
      !attribut_attendu("Organisation", ii.organisation, organisation) ||
      !attribut_attendu("Unite", ii.unite, reglage(m, CLE_UNITE, UNITE_DEFAUT)))
    return KOB_ERR_CERTIFICAT;
  noter_dates("le certificat intermediaire", ii, BIT_INTERMEDIAIRE, avertissement);
  if (!ii.signature_sha1_rsa || !ir.cle_rsa) return refus("algorithmes du certificat intermediaire");
  crypto::RaisonChemin raison;
  // The path is judged with its dates unless an authority's own are already the warning above:
  // the signatures, names and usages are checked either way.
  const bool dates_chaine = debug == 0 && !hors_dates(ir) && !hors_dates(ii);
  if (chemin(m, intermediaire->pem, aucun(), racine->pem, aucun(), maintenant, dates_chaine, &raison) !=
      crypto::Chemin::valide) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : certificat intermediaire non reconnu (%s)", raison.texte.c_str());
    return KOB_ERR_CERTIFICAT;
  }

  crypto::InfosListeRevocation il;
  const auto liste = fichier_certificat(m, nom_liste());
  const auto emetteur = liste != nullptr ? fichier_certificat(m, reglage(m, CLE_EMETTEUR_CRL, EMETTEUR_CRL_DEFAUT)) : nullptr;
  if (emetteur == nullptr || !liste_revocation(m, liste->pem, emetteur->pem, maintenant, il))
    return refus("liste de revocation illisible");
  if (!il.signature_sha1_rsa || !il.cle_emetteur_rsa || !il.signature_valide)
    return refus("signature de la liste de revocation");
  if (!il.a_jour) return refus("liste de revocation hors de ses dates");
  return avertissement;
}

Statut usCHIFControleCertsPCSC(const char* pcNomCertificat, uint16_t usBitAvertissement,
                               Statut usAvertissement) {
  KOB_GARDE();
  if (pcNomCertificat == nullptr) return refus("certificat destinataire sans nom");
  const std::time_t maintenant = instant_certificats();
  Memoire& m = memoire();
  std::lock_guard<std::mutex> garde(m.verrou);
  const std::string noms[4] = {nom_liste(), nom_intermediaire(), pcNomCertificat, reglage(m, CLE_RACINE, RACINE_DEFAUT)};
  std::shared_ptr<FichierLu> fichiers[4];
  for (int i = 0; i < 4; ++i)
    if ((fichiers[i] = fichier_certificat(m, noms[i])) == nullptr) return KOB_ERR_CERTIFICAT;
  crypto::InfosCertificatChiffrement id, ii, ir;
  if (!infos_certificat(*fichiers[2], maintenant, id) || !infos_certificat(*fichiers[1], maintenant, ii) ||
      !infos_certificat(*fichiers[3], maintenant, ir))
    return refus("certificat destinataire illisible");
  if (!id.signature_sha1_rsa || !ii.cle_rsa) return refus("algorithmes du certificat destinataire");
  if (!id.usage_present || !id.usage_critique || !id.usage_chiffrement_cle)
    return refus("usage du certificat destinataire");
  // A recipient out of its own dates is a warning with either set: the envelope still protects
  // the invoice, and refusing it would stop the practice's billing until its tables are
  // updated. Its path is then judged without dates, as it is when the root or the intermediate
  // is out of theirs (the chain check's warning, made before any recipient's); the list's dates
  // are the chain check's too.
  const bool destinataire_hors_dates = hors_dates(id);
  const bool dates_chemin = !jeu_debug() && !destinataire_hors_dates && !hors_dates(ii) && !hors_dates(ir);
  crypto::RaisonChemin raison;
  if (chemin(m, fichiers[2]->pem, fichiers[1]->pem, fichiers[3]->pem, fichiers[0]->pem, maintenant,
             dates_chemin, &raison) != crypto::Chemin::valide) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : certificat destinataire %s refuse (%s)", pcNomCertificat,
           raison.texte.c_str());
    return KOB_ERR_CERTIFICAT;
  }
  Statut avertissement = usAvertissement;
  if (destinataire_hors_dates) {
    tracer(MODULE, NIVEAU_ERREUR, "ATTENTION : certificat destinataire %s hors de sa periode de validite",
           pcNomCertificat);
    avertissement = static_cast<Statut>((avertissement == 0 ? KOB_AVERT_CERTIFICAT : avertissement) |
                                        usBitAvertissement);
  }
  return avertissement;
}

Statut usCHIFRecupSubjectCertsPCSC(const char* pcNomCertificat, std::string& texte) {
  KOB_GARDE();
  texte = "serial = issuer=";
  if (pcNomCertificat == nullptr) return KOB_ERR_CERTIFICAT;
  crypto::InfosCertificatChiffrement infos;
  {
    Memoire& m = memoire();
    std::lock_guard<std::mutex> garde(m.verrou);
    // The serial number and the issuer only: the dates play no part in the text.
    const auto f = fichier_certificat(m, pcNomCertificat);
    if (f == nullptr || !infos_lues(*f, instant_certificats())) return KOB_ERR_CERTIFICAT;
    infos = *f->infos;
  }
  std::string t = "serial =" + infos.numero_serie + " issuer=" + infos.emetteur;
  // Its length travels in one byte of the 'C' record.
  if (t.size() > LG_TEXTE_MAX) return refus("nom du destinataire de plus de 255 caracteres");
  texte = std::move(t);
  return KOB_OK;
}

}  // namespace kob
