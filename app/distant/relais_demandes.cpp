/*
 * Turns relayed request records into answers: a record is parsed into a Demande, its arguments are
 * read by position, a framework or card service is called, and the result goes out as a status
 * alone or as a status with data. Relais_Fonction maps a function number to the handler to run.
 * Handlers with the same argument layout share the charger and decharger templates; the others
 * spell out a similar sequence. Data fields are checked against their announced size before the
 * service is called. The peer flag outlives a request and must be set before a signing request can
 * succeed.
 */
#include "relais_demandes.h"

#include <openssl/objects.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chemins.h"
#include "cle_carte.h"
#include "cp1252.h"
#include "echange_apikw.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "service_commun.h"
#include "services_cps.h"

using namespace thelvane::cp1252;
using namespace servir;

namespace {

// Rooms of the texts, terminator included.
constexpr std::size_t kCode = 5;
// The reader is given the room less one, so 16 keeps 15 characters: "0123456789ABCDEFGH" arrives
// as "0123456789ABCDE".
constexpr std::size_t kTexte = 16;
constexpr std::size_t kNumFact = 10;
constexpr std::size_t kTexteCourt = 4;
// Limits the profile values sent back by Relais_IdentitePS, not a request argument: at most 127
// characters are kept.
constexpr std::size_t kIdentite = 128;
// Both the size of the signature buffer and the capacity announced to the card, so the two must
// change together.
constexpr unsigned long kTailleSignature = 260;

// Starts false, so signing is refused until the relay has declared its peer. Being atomic, it can
// be set and read from different threads without a data race.
std::atomic<bool> pair_authentifie{false};

// The request's group 2.
struct Demande {
  RecordApiKW r;
  // A failed read replaces the record with a fresh one, which drops whatever was read before the
  // failure. The handler is not told: it goes on with empty texts, zeros and no data.
  Demande(const uint8_t* record, uint64_t longueur) {
    // A malformed record is served with empty arguments.
    if (!r.lire(record, longueur)) r = RecordApiKW();
  }
  // The room counts the terminator and must be at least 1, since 0 - 1 would wrap to a huge limit.
  std::string texte(int n, std::size_t room) const { return r.texte(2, n, room - 1); }
  // A missing number and an unreadable one both give 0 here; donnee() asks the record directly
  // because it must tell them apart.
  uint64_t nombre(int n) const { return r.nombre(2, n).value_or(0); }
};

// A data field taken with its real length, and whether its size field agrees.
struct Donnee {
  // Borrowed from the request, not copied: the Demande and the record must stay alive as long as
  // this pointer is used.
  const uint8_t* octets = nullptr;
  uint64_t longueur = 0;
  uint64_t annoncee = 0;
  bool coherente = true;
};

// Size "3" with "abc" is coherent and "5" with "abc" is not. When both fields are missing, 0
// equals 0, so the result is coherent with a null pointer, and the call goes ahead without data.
Donnee donnee(const Demande& d, int n_taille, int n_donnee) {
  Donnee x;
  if (const auto c = d.r.champ(2, n_donnee); c && c->longueur != 0) {
    x.octets = c->octets;
    x.longueur = c->longueur;
  }
  if (const auto t = d.r.champ(2, n_taille); t && t->longueur != 0) {
    // The optional keeps "not a number" distinct from 0. Otherwise a size of "x3" with no data
    // would read as 0 and match the empty length.
    const std::optional<uint64_t> n = d.r.nombre(2, n_taille);
    x.coherente = n.has_value();
    x.annoncee = n.value_or(0);
  }
  // A present size must have parsed and must equal the real length; a missing size counts as 0, so
  // it refuses any non-empty data.
  x.coherente = x.coherente && x.annoncee == x.longueur;
  return x;
}

// The refusal of a request whose size field disagrees with its data.
void tracer_refus(const Donnee& x) {
  char ligne[160];
  // The converted format is a temporary that lives until the end of this statement, long enough
  // for snprintf to read it.
  std::snprintf(ligne, sizeof ligne,
                "Taille annoncée %llu pour %llu octets reçus : demande refusée"_w1252.c_str(),
                static_cast<unsigned long long>(x.annoncee),
                static_cast<unsigned long long>(x.longueur));
  tracer_resultat(ligne);
}

void repondre_statut(int32_t fonction, uint16_t statut) {
  envoyer(ApiKW_Reponse(fonction, statut, nullptr));
}

// For functions whose normal answer carries data: the refusal keeps that layout, with empty fields
// in place of the size and the bytes.
void repondre_refus_donnees(int32_t fonction, uint16_t statut) {
  envoyer(reponse_donnees(fonction, statut, nullptr, 0, false));
}

// The format must hold exactly one conversion, an integer one such as %X, because the status is
// the only argument passed.
void tracer_statut(const char* format, uint16_t statut) {
  char ligne[120];
  std::snprintf(ligne, sizeof ligne, format, statut);
  tracer_resultat(ligne);
}

// The terminal loads (13, 14): size, data; no output.
template <typename Appel>
void charger(const uint8_t* record, uint64_t longueur, int32_t fonction, const char* format,
             Appel&& appel) {
  proteger([&] {
    const Demande d(record, longueur);
    const Donnee x = donnee(d, 1, 2);
    // Checked before the reader is looked up, so a refused request reaches no reader. The return
    // leaves only the lambda.
    if (!x.coherente) {
      tracer_refus(x);
      repondre_statut(fonction, kRelaisTailleIncoherente);
      return;
    }
    const std::string lecteur = Servir_RessourceLecteur();
    const uint16_t statut = appel(lecteur, x);
    tracer_statut(format, statut);
    repondre_statut(fonction, statut);
  });
}

// Unloads (12, 17): code, text; joined output.
template <typename Appel>
void decharger(const uint8_t* record, uint64_t longueur, int32_t fonction, const char* format,
               Appel&& appel) {
  proteger([&] {
    const Demande d(record, longueur);
    // Not const, unlike the other texts, because effacer() has to overwrite it after the call.
    std::string code = d.texte(1, kCode);
    const std::string texte = d.texte(2, kTexte);
    const std::string ps = Servir_RessourcePS();
    const std::string lecteur = Servir_RessourceLecteur();
    // Takes no argument, so the code itself is not handed to the trace.
    tracer_code();
    Sortie s;
    const uint16_t statut = appel(ps, lecteur, code, texte, &s);
    // The code is needed only by the call, so it is wiped before the answer is traced and sent.
    effacer(code);
    repondre_zone(fonction, format, statut, s);
  });
}

// The DER prefixes of the DigestInfo of each digest accepted, with the digest's size.
struct Prefixe {
  std::vector<uint8_t> octets;
  uint64_t taille_condensat;
};

// Each prefix is obtained by encoding an all-zero digest and cutting the digest off the end, which
// avoids hand-written DER tables. The list is built on first use, once, and static initialisation
// makes that thread-safe.
const std::vector<Prefixe>& prefixes() {
  static const std::vector<Prefixe> p = [] {
    std::vector<Prefixe> v;
    const std::array<std::pair<int, uint32_t>, 5> condensats{
        {{NID_sha1, 20}, {NID_sha224, 28}, {NID_sha256, 32}, {NID_sha384, 48}, {NID_sha512, 64}}};
    for (const auto& [nid, taille] : condensats) {
      const std::vector<uint8_t> zeros(taille, 0);
      std::vector<uint8_t> info = CleCarte_Condensat(nid, zeros.data(), taille);
      // A result no longer than the digest holds no prefix; that algorithm is left out, and its
      // DigestInfos are then refused.
      if (info.size() <= taille) continue;
      // The digest is the last element of a DigestInfo, so what remains is the constant part. For
      // SHA-256, 51 bytes less 32 leave 19.
      info.resize(info.size() - taille);
      v.push_back({std::move(info), taille});
    }
    return v;
  }();
  return p;
}

}  // namespace

bool Relais_EstDigestInfo(const uint8_t* octets, uint64_t longueur) {
  if (octets == nullptr) return false;
  for (const Prefixe& p : prefixes()) {
    // The length is compared first, which also guarantees that memcmp has enough bytes to read.
    // The digest's own value is not examined: any 32 bytes after the SHA-256 prefix are accepted.
    if (longueur == p.octets.size() + p.taille_condensat &&
        std::memcmp(octets, p.octets.data(), p.octets.size()) == 0)
      return true;
  }
  return false;
}

void Relais_DefinirPairAuthentifie(bool authentifie) { pair_authentifie = authentifie; }
bool Relais_PairAuthentifie() { return pair_authentifie; }
// With TLS the host is not looked at and may be null; without it, a null host means not
// authenticated.
bool Relais_PairAuthentifieSelon(bool tls, const char* hote) {
  return tls || (hote != nullptr && ApiKW_HoteLocal(hote));
}

void Relais_IdentifierTLA(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Demande d(record, longueur);
    const std::string version = d.texte(1, kTexte);
    // The reader comes from this workstation's settings; the request has no say in which one is
    // used.
    const std::string lecteur = Servir_RessourceLecteur();
    tracer("\nCdC KW : ", version);
    Sortie s;
    const uint16_t statut =
        Appel_KOB_IdentifierTLA(lecteur.c_str(), version.c_str(), &s.zone, &s.taille);
    repondre_zone(kApiKWIdentifierTLA, "Identifier TLA = %X  (taille=%u)", statut, s);
  });
}

void Relais_DechargerBeneficiaires(const uint8_t* record, uint64_t longueur) {
  // The format text is a temporary that lasts until decharger() returns. The lambda only adapts
  // the common arguments to this framework call.
  decharger(record, longueur, kApiKWDechargerBeneficiaires,
            "Décharger bénéficiaires = %X  (taille=%u)"_w1252.c_str(),
            [](const std::string& ps, const std::string& lecteur, const std::string& code,
               const std::string& texte, Sortie* s) {
              return Appel_KOB_DechargerBeneficiaires(ps.c_str(), lecteur.c_str(), code.c_str(),
                                                      texte.c_str(), &s->zone, &s->taille);
            });
}

void Relais_ChargerDonneesTLA(const uint8_t* record, uint64_t longueur) {
  charger(record, longueur, kApiKWChargerDonneesTLA, "Charger données TLA = %X"_w1252.c_str(),
          [](const std::string& lecteur, const Donnee& x) {
            return Appel_KOB_ChargerDonneesTLA(lecteur.c_str(), x.octets, x.longueur);
          });
}

void Relais_ChargerAppli(const uint8_t* record, uint64_t longueur) {
  charger(record, longueur, kApiKWChargerAppli, "Charger application TLA = %X",
          [](const std::string& lecteur, const Donnee& x) {
            return Appel_KOB_ChargerAppli(lecteur.c_str(), x.octets, x.longueur);
          });
}

void Relais_ChargerFacturesPdT(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Demande d(record, longueur);
    // The invoice number comes first and the answer carries an output, so the charger() template
    // does not fit this request.
    const std::string numero = d.texte(1, kNumFact);
    const Donnee x = donnee(d, 2, 3);
    if (!x.coherente) {
      tracer_refus(x);
      repondre_refus_donnees(kApiKWChargerFacturesPdT, kRelaisTailleIncoherente);
      return;
    }
    const std::string lecteur = Servir_RessourceLecteur();
    tracer("\nNumFact : ", numero);
    Sortie s;
    const uint16_t statut = Appel_KOB_ChargerFacturesPdT(lecteur.c_str(), numero.c_str(),
                                                         x.octets, x.longueur, &s.zone, &s.taille);
    repondre_zone(kApiKWChargerFacturesPdT, "Charger Factures PdT = %X  (taille=%u)", statut, s);
  });
}

void Relais_DechargerFacturesPdT(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Demande d(record, longueur);
    std::string code = d.texte(1, kCode);
    const std::string numero = d.texte(2, kNumFact);
    const Donnee x = donnee(d, 3, 4);
    if (!x.coherente) {
      // This path returns before the wipe that follows the call, so the code has to be wiped here
      // as well.
      effacer(code);
      tracer_refus(x);
      repondre_refus_donnees(kApiKWDechargerFacturesPdT, kRelaisTailleIncoherente);
      return;
    }
    const std::string ps = Servir_RessourcePS();
    const std::string lecteur = Servir_RessourceLecteur();
    tracer_code();
    tracer("\nNumFact : ", numero);
    Sortie s;
    const uint16_t statut =
        Appel_KOB_DechargerFacturesPdT(ps.c_str(), lecteur.c_str(), code.c_str(), numero.c_str(),
                                       x.octets, x.longueur, &s.zone, &s.taille);
    effacer(code);
    repondre_zone(kApiKWDechargerFacturesPdT,
                  "Décharger Factures PdT = %X  (taille=%u)"_w1252.c_str(), statut, s);
  });
}

void Relais_DechargerFSETLA(const uint8_t* record, uint64_t longueur) {
  decharger(record, longueur, kApiKWDechargerFSETLA,
            "Décharger FSE TLA = %X  (taille=%u)"_w1252.c_str(),
            [](const std::string& ps, const std::string& lecteur, const std::string& code,
               const std::string& texte, Sortie* s) {
              return Appel_KOB_DechargerFSETLA(ps.c_str(), lecteur.c_str(), code.c_str(),
                                               texte.c_str(), &s->zone, &s->taille);
            });
}

void Relais_TraduireFSE(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Demande d(record, longueur);
    const Donnee x = donnee(d, 1, 2);
    if (!x.coherente) {
      tracer_refus(x);
      repondre_refus_donnees(kApiKWTraduireFSE, kRelaisTailleIncoherente);
      return;
    }
    Sortie s;
    // Works on the data alone: neither the reader nor the practitioner resource is passed.
    const uint16_t statut = Appel_KOB_TraduireFSE(x.octets, x.longueur, &s.zone, &s.taille);
    repondre_zone(kApiKWTraduireFSE, "Traduire FSE = %X  (taille=%u)", statut, s);
  });
}

void Relais_EffacerTLA(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Demande d(record, longueur);
    std::string code = d.texte(1, kCode);
    const std::string texte = d.texte(2, kTexte);
    const std::string sorte = d.texte(3, kTexteCourt);
    const std::string ps = Servir_RessourcePS();
    const std::string lecteur = Servir_RessourceLecteur();
    tracer_code();
    const uint16_t statut = Appel_KOB_EffacerTLA(ps.c_str(), lecteur.c_str(), code.c_str(),
                                                 texte.c_str(), sorte.c_str());
    effacer(code);
    tracer_statut("Effacer TLA = %X", statut);
    repondre_statut(kApiKWEffacerTLA, statut);
  });
}

void Relais_IdentitePS(const uint8_t*, uint64_t) {
  proteger([&] {
    const char* profil = Chemin_ProfilPrincipal();
    std::vector<std::string> valeurs;
    // The order of these keys is the order of the fields in the answer.
    for (const char* cle : {"CN", "Spec_Ord", "Struct_Id_Nat", "Struct_Sect_Act"}) {
      std::string v = Ini_LireCle("PS", cle, "", profil);
      if (v.size() > kIdentite - 1) v.resize(kIdentite - 1);
      valeurs.push_back(std::move(v));
    }
    std::vector<ChampApiKW> g2;
    // The fields are made once valeurs has stopped growing, and valeurs outlives the answer, so a
    // field that refers to its string stays good.
    for (const std::string& v : valeurs) g2.push_back(ChampApiKW::texte(v));
    envoyer(ApiKW_Reponse(kApiKWIdentitePS, 0, &g2));
  });
}

namespace {

// The current practitioner session while it is valid.
SessionCps* session_valide() {
  const ServicesCps& cps = ServicesCps_EnPlace();
  SessionCps* s = cps.session_courante();
  return s != nullptr && cps.etat_session(s) == 0 ? s : nullptr;
}

// The format must take the status first (%X), then the length (%d); the cast gives %d the int it
// expects.
void tracer_cps(const char* format, uint16_t statut, uint64_t longueur) {
  char ligne[120];
  std::snprintf(ligne, sizeof ligne, format, statut, static_cast<int>(longueur));
  tracer_resultat(ligne);
}

}  // namespace

void Relais_LireCertificatCPS(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Demande d(record, longueur);
    // The mask keeps the low 31 bits, so the converted value cannot be negative; a missing kind
    // gives 0.
    const int32_t sorte = static_cast<int32_t>(d.nombre(1) & 0x7FFFFFFF);
    uint16_t statut = kRelaisArgumentCps;
    uint16_t taille = 0;
    const uint8_t* certificat = nullptr;
    if (SessionCps* s = session_valide()) {
      statut = ServicesCps_EnPlace().lire_certificat(s, sorte, &taille, &certificat);
      // A length left by a failed call must not show up in the trace or the answer.
      if (statut != 0) taille = 0;
    }
    tracer_cps("Crypto_LireCertificat = %X\nLongueur certificat : %d\n", statut, taille);
    envoyer(reponse_donnees(kApiKWLireCertificatCPS, statut, certificat, taille, statut == 0));
  });
}

// The checks run in a fixed order: peer, size, digest form, session. The first that fails decides
// the trace line, and the card is reached only when all pass.
void Relais_SignerCPS(const uint8_t* record, uint64_t longueur) {
  proteger([&] {
    const Demande d(record, longueur);
    const uint64_t selecteur = d.nombre(1);
    const Donnee x = donnee(d, 2, 3);
    // Stands for every refusal below except that of the peer, which sets its own status.
    uint16_t statut = kRelaisArgumentCps;
    uint8_t signature[kTailleSignature] = {};
    unsigned long taille = 0;
    if (!Relais_PairAuthentifie()) {
      statut = kRelaisSignatureRefusee;
      tracer_resultat("Signature refusée : pair du relais non authentifié"_w1252.c_str());
    } else if (!x.coherente) {
      tracer_refus(x);
    } else if (selecteur != 1 && !Relais_EstDigestInfo(x.octets, x.longueur)) {
      tracer_resultat("Signature refusée : la donnée n'est pas un condensat"_w1252.c_str());
    } else if (SessionCps* s = session_valide()) {
      // In and out: the capacity goes in, the signature's length comes back.
      taille = kTailleSignature;
      const ServicesCps& cps = ServicesCps_EnPlace();
      statut = selecteur == 1
                   ? cps.signer_signature(s, 1, x.longueur, x.octets, &taille, signature, 1)
                   : cps.signer_authentification(s, x.longueur, x.octets, &taille, signature, 1);
      // A length above the buffer is dropped, since the answer would otherwise read past the end
      // of signature.
      if (statut != 0 || taille > kTailleSignature) taille = 0;
    }
    tracer_cps("Crypto_Authent= %X\nLongueur signature : %d\n", statut, taille);
    envoyer(reponse_donnees(kApiKWSignerCPS, statut, signature, taille, statut == 0));
  });
}

// The caller must test for null before calling the result.
ServiceApiKW Relais_Fonction(int32_t fonction) {
  switch (fonction) {
    case kApiKWIdentifierTLA: return Relais_IdentifierTLA;
    case kApiKWDechargerBeneficiaires: return Relais_DechargerBeneficiaires;
    case kApiKWChargerDonneesTLA: return Relais_ChargerDonneesTLA;
    case kApiKWChargerAppli: return Relais_ChargerAppli;
    case kApiKWChargerFacturesPdT: return Relais_ChargerFacturesPdT;
    case kApiKWDechargerFacturesPdT: return Relais_DechargerFacturesPdT;
    case kApiKWDechargerFSETLA: return Relais_DechargerFSETLA;
    case kApiKWTraduireFSE: return Relais_TraduireFSE;
    case kApiKWEffacerTLA: return Relais_EffacerTLA;
    case kApiKWIdentitePS: return Relais_IdentitePS;
    case kApiKWLireCertificatCPS: return Relais_LireCertificatCPS;
    case kApiKWSignerCPS: return Relais_SignerCPS;
    default: return nullptr;
  }
}
