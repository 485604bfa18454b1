#pragma once

// Failures of the post-quantum layers. The binding layer's exceptions carry
// no message beyond their own name; the interface raises argument and state
// errors whose texts are fixed forms with sizes or return codes at most.
// The self-test shows these texts as its diagnosis, so they are part of the
// interface.

#include <stdexcept>
#include <string>

namespace velkani {

// A caller passed a seed, key, ciphertext or context of the wrong size.
class PqArgumentError : public std::invalid_argument {
public:
    explicit PqArgumentError(const std::string& text) : std::invalid_argument(text) { }
};

// The library returned a failure, or a self-test check found a fault.
class PqStateError : public std::logic_error {
public:
    explicit PqStateError(const std::string& text) : std::logic_error(text) { }
};

// The native library or one of its entry points could not be found.
class PqUnavailableError : public std::runtime_error {
public:
    explicit PqUnavailableError(const std::string& text) : std::runtime_error(text) { }
};

// Base of the binding layer's message-less exceptions.
class PqBindingException : public std::exception { };

#define VELKANI_PQ_BINDING_EXCEPTION(Name, Base)                                                                       \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        const char* what() const noexcept override { return #Name; }                                                   \
    };

VELKANI_PQ_BINDING_EXCEPTION(MLKEMPublicKeyWrongLengthException, PqBindingException)
VELKANI_PQ_BINDING_EXCEPTION(MLKEMSecretKeyWrongLengthException, PqBindingException)
VELKANI_PQ_BINDING_EXCEPTION(MLKEMCiphertextWrongLengthException, PqBindingException)
VELKANI_PQ_BINDING_EXCEPTION(MLKEMCoinsWrongSize, PqBindingException)
VELKANI_PQ_BINDING_EXCEPTION(MLKEMEncapsulationFailedException, PqBindingException)
VELKANI_PQ_BINDING_EXCEPTION(MLKEMDecapsulationFailedException, PqBindingException)
VELKANI_PQ_BINDING_EXCEPTION(MLDSAException, PqBindingException)
VELKANI_PQ_BINDING_EXCEPTION(MLDSACoinsWrongSize, MLDSAException)
VELKANI_PQ_BINDING_EXCEPTION(MLDSAKeyPairGenerationException, MLDSAException)

#undef VELKANI_PQ_BINDING_EXCEPTION

} // namespace velkani
